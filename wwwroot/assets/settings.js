// The game's display settings: ten switches, each change saved at once with all ten.
import { on, send } from './bridge.js';
import { isOpen, openDialog } from './dialogs.js';
import { el } from './dom.js';
import { t } from './i18n.js';

const FLAGS = ['showFps', 'extendZoom', 'showArmorEnchant', 'showWeaponEffects', 'showWeaponEnchant',
  'showSoulshot', 'showVideos', 'useYebis', 'showNickInTitle', 'noTaskbarGroup'];
let values = null;
let dialog = null;

function fromMessage(message) {
  const result = {};
  // A flag the answer lacks is on, except the taskbar grouping, which is off.
  for (const flag of FLAGS) result[flag] = typeof message[flag] === 'boolean' ? message[flag] : flag !== 'noTaskbarGroup';
  return result;
}

export function openSettings() {
  if (isOpen('game-settings')) return;
  values = null;
  send({ type: 'get-game-settings' });
  dialog = openDialog({
    kind: 'game-settings',
    onEscape: () => {},
    onClose: () => { dialog = null; },
    render: () => ({
      title: t('settings.title'),
      wide: true,
      body: values
        ? el('div', { class: 'switches' }, FLAGS.map((flag) => {
            const input = el('input', { type: 'checkbox', role: 'switch', checked: values[flag] });
            input.addEventListener('change', () => {
              values[flag] = input.checked;
              send({ type: 'update-game-settings', settings: { ...values } });
            });
            return el('label', { class: 'switch' }, input, el('span', { text: t(`settings.${flag}`) }));
          }))
        : el('p', { text: t('settings.loading') }),
      actions: [{ id: 'done', label: t('common.done'), kind: 'primary' }],
    }),
  });
}

export function initSettings() {
  on('game-settings', (m) => {
    values = fromMessage(m);
    if (dialog) dialog.refresh();
  });
}
