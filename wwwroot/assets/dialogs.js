// One modal dialog at a time; later requests wait in order. A dialog is described by a render
// function (run again when the language changes) returning { title, body, actions, wide }.
// Each action: { label, kind, run, countdown (seconds: pressed by itself at 0), keepOpen }.
// onEscape runs on Escape (no Escape when absent). Focus stays inside the dialog.
import { $, el } from './dom.js';
import { onLanguageChange } from './i18n.js';

const overlay = $('#overlay');
const box = $('#dialog');
const titleEl = $('#dialog-title');
const bodyEl = $('#dialog-body');
const actionsEl = $('#dialog-actions');
const queue = [];
let active = null;

export function openDialog(definition) {
  const dialog = {
    definition,
    closed: false,
    timers: [],
    countdownLeft: new Map(),
    close: () => closeDialog(dialog),
    refresh: () => { if (active === dialog) render(dialog, true); },
  };
  if (definition.replaces) {
    for (let i = queue.length - 1; i >= 0; i--) if (queue[i].definition.kind === definition.kind) queue.splice(i, 1);
    if (active && active.definition.kind === definition.kind) {
      const previous = active;
      active = null;
      stopTimers(previous);
      previous.closed = true;
    }
  }
  if (active) queue.push(dialog);
  else show(dialog);
  return dialog;
}

export function isOpen(kind) {
  return (active && active.definition.kind === kind) || queue.some((d) => d.definition.kind === kind);
}

export function current() {
  return active;
}

function show(dialog) {
  active = dialog;
  dialog.returnFocus = document.activeElement;
  overlay.hidden = false;
  render(dialog, false);
  for (const action of dialog.definition.render().actions || []) {
    if (!action.countdown) continue;
    dialog.countdownLeft.set(action.id, action.countdown);
    const timer = setInterval(() => {
      const left = dialog.countdownLeft.get(action.id) - 1;
      dialog.countdownLeft.set(action.id, left);
      if (left <= 0) {
        stopTimers(dialog);
        press(dialog, action.id);
      } else {
        updateCountdownLabels(dialog);
      }
    }, 1000);
    dialog.timers.push(timer);
  }
  updateCountdownLabels(dialog);
}

function render(dialog, keepFocus) {
  const focusedIndex = keepFocus ? [...box.querySelectorAll('button, input, select')].indexOf(document.activeElement) : -1;
  const { title, body, actions = [], wide } = dialog.definition.render();
  box.classList.toggle('wide', Boolean(wide));
  titleEl.textContent = title;
  bodyEl.replaceChildren(...[].concat(body || []));
  actionsEl.replaceChildren(
    ...actions.map((action) =>
      el('button', {
        type: 'button',
        class: `button ${action.kind || ''}`,
        'data-action': action.id,
        'data-label': action.label,
        text: action.label,
        onclick: () => press(dialog, action.id),
      }),
    ),
  );
  updateCountdownLabels(dialog);
  const focusables = [...box.querySelectorAll('button, input, select')].filter((e) => !e.disabled);
  if (focusedIndex >= 0 && focusables[focusedIndex]) focusables[focusedIndex].focus();
  else (box.querySelector('[autofocus]') || actionsEl.querySelector('.primary') || focusables[0] || box).focus();
}

function updateCountdownLabels(dialog) {
  for (const [id, left] of dialog.countdownLeft) {
    const button = actionsEl.querySelector(`[data-action="${id}"]`);
    if (button) button.textContent = `${button.dataset.label} (${left})`;
  }
}

function press(dialog, id) {
  if (dialog.closed || active !== dialog) return;
  const action = (dialog.definition.render().actions || []).find((a) => a.id === id);
  if (!action) return;
  if (!action.keepOpen) closeDialog(dialog);
  action.run && action.run();
}

function stopTimers(dialog) {
  for (const timer of dialog.timers) clearInterval(timer);
  dialog.timers = [];
  dialog.countdownLeft.clear();
}

function closeDialog(dialog) {
  if (dialog.closed) return;
  dialog.closed = true;
  stopTimers(dialog);
  const index = queue.indexOf(dialog);
  if (index >= 0) queue.splice(index, 1);
  if (active !== dialog) return;
  active = null;
  dialog.definition.onClose && dialog.definition.onClose();
  if (queue.length) {
    show(queue.shift());
  } else {
    overlay.hidden = true;
    if (dialog.returnFocus && document.contains(dialog.returnFocus)) dialog.returnFocus.focus();
  }
}

document.addEventListener('keydown', (event) => {
  if (!active) return;
  if (event.key === 'Escape' && active.definition.onEscape) {
    event.preventDefault();
    const dialog = active;
    dialog.close();
    dialog.definition.onEscape();
    return;
  }
  if (event.key !== 'Tab') return;
  const focusables = [...box.querySelectorAll('button, input, select')].filter((e) => !e.disabled && e.offsetParent !== null);
  if (!focusables.length) return;
  const first = focusables[0];
  const last = focusables[focusables.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  } else if (!box.contains(document.activeElement)) {
    event.preventDefault();
    first.focus();
  }
});

onLanguageChange(() => active && render(active, true));
