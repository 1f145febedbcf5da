// The first-run question and the notice of a folder the launcher cannot run from.
import { on, send } from './bridge.js';
import { openDialog } from './dialogs.js';
import { el } from './dom.js';
import { t } from './i18n.js';

export function initFirstRun() {
  on('show-first-run-confirmation', (m) => {
    if (typeof m.installPath !== 'string') return;
    openDialog({
      kind: 'first-run',
      replaces: true,
      render: () => ({
        title: t('firstRun.title'),
        body: [
          el('p', { text: t('firstRun.text') }),
          el('span', { class: 'path', text: m.installPath }),
          el('p', { text: t('firstRun.hint') }),
        ],
        actions: [
          { id: 'cancel', label: t('firstRun.cancel'), run: () => send({ type: 'confirm-first-run', confirmed: false }) },
          { id: 'install', label: t('firstRun.confirm'), kind: 'primary', run: () => send({ type: 'confirm-first-run', confirmed: true }) },
        ],
      }),
    });
  });
  on('invalid-launcher-location', (m) => {
    if (typeof m.currentPath !== 'string') return;
    openDialog({
      kind: 'invalid-location',
      replaces: true,
      render: () => ({
        title: t('location.title'),
        body: [
          el('p', { text: t('location.text') }),
          el('span', { class: 'path', text: m.currentPath }),
          el('p', { text: t('location.hint') }),
        ],
        actions: [{ id: 'close', label: t('location.close'), kind: 'primary', run: () => send({ action: 'close' }) }],
      }),
    });
  });
}
