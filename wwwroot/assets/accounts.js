// Stored game accounts: the list with running games, play, add, edit, delete, reorder,
// import and export, the result banner and the account form.
import { on, send } from './bridge.js';
import { openDialog } from './dialogs.js';
import { $, el } from './dom.js';
import { has, onLanguageChange, t } from './i18n.js';

const list = $('#account-list');
const itemTemplate = $('#account-item');
let accounts = [];
let servers = [];
let selected = localStorage.getItem('selectedAccount') || '';
let lastRequest = null; // what the next result answers
let formDialog = null; // { dialog, mode, values, error, pending }
const selectionListeners = [];

export function onSelectionChange(listener) {
  selectionListeners.push(listener);
}

export function selectedAccount() {
  return accounts.find((a) => a.name === selected) || null;
}

export function play(account) {
  lastRequest = { kind: 'play', name: account.name };
  send({ type: 'select-local-account', accountName: account.name });
}

export function startWithoutAccount() {
  lastRequest = { kind: 'play' };
  send({ action: 'start-game' });
}

function select(name) {
  selected = name;
  localStorage.setItem('selectedAccount', name);
  renderList();
  for (const listener of selectionListeners) listener(selectedAccount());
}

function serverName(id) {
  const server = servers.find((s) => s.id === id);
  return server ? server.name : t('accounts.serverNumber', { id });
}

function accountMeta(account) {
  const parts = [account.name];
  if (account.serverId >= 0) {
    parts.push(serverName(account.serverId));
    if (account.characterNumber >= 1) parts.push(t('accounts.slotShort', { slot: account.characterNumber }));
  }
  return parts.join(' · ');
}

function renderList() {
  const focusedName = document.activeElement && document.activeElement.closest && document.activeElement.closest('.account')?.dataset.name;
  const focusedClass = document.activeElement && document.activeElement.className;
  $('#accounts-empty').hidden = accounts.length > 0;
  list.hidden = accounts.length === 0;
  list.replaceChildren(
    ...accounts.map((account, index) => {
      const item = itemTemplate.content.firstElementChild.cloneNode(true);
      item.dataset.name = account.name;
      const label = account.displayName || account.name;
      item.classList.toggle('selected', account.name === selected);
      const pick = item.querySelector('.account-select');
      pick.setAttribute('aria-pressed', String(account.name === selected));
      pick.addEventListener('click', () => select(account.name));
      pick.addEventListener('dblclick', () => play(account));
      item.querySelector('.avatar').textContent = Array.from(label)[0]?.toUpperCase() || '?';
      item.querySelector('.account-name').textContent = label;
      pick.title = `${label} (${account.name})`;
      item.querySelector('.account-meta').textContent = accountMeta(account);
      const running = item.querySelector('.running');
      running.hidden = !account.isGameRunning;
      running.textContent = t('accounts.inGame');
      const actions = [
        ['.move-up', 'accounts.moveUp', index === 0, () => swap(index, index - 1)],
        ['.move-down', 'accounts.moveDown', index === accounts.length - 1, () => swap(index, index + 1)],
        ['.edit', 'accounts.edit', false, () => requestEdit(account.name)],
        ['.delete', 'accounts.delete', false, () => confirmDelete(account)],
      ];
      for (const [selector, key, disabled, run] of actions) {
        const button = item.querySelector(selector);
        button.setAttribute('aria-label', `${t(key)}: ${label}`);
        button.title = t(key);
        button.disabled = disabled;
        button.addEventListener('click', run);
      }
      const playButton = item.querySelector('.play-small');
      playButton.dataset.running = String(Boolean(account.isGameRunning));
      playButton.textContent = account.isGameRunning ? t('accounts.show') : t('play.play');
      playButton.setAttribute('aria-label', `${playButton.textContent}: ${label}`);
      playButton.addEventListener('click', () => play(account));
      return item;
    }),
  );
  if (focusedName) {
    const item = [...list.children].find((e) => e.dataset.name === focusedName);
    const again = item && focusedClass && item.querySelector(`.${String(focusedClass).split(' ').pop()}`);
    (again && !again.disabled ? again : item?.querySelector('.account-select'))?.focus();
  }
}

function swap(index1, index2) {
  lastRequest = { kind: 'swap' };
  send({ type: 'swap-local-accounts', index1, index2 });
}

function confirmDelete(account) {
  openDialog({
    kind: 'delete-account',
    onEscape: () => {},
    render: () => ({
      title: t('accounts.deleteTitle'),
      body: el('p', { text: t('accounts.deleteText', { name: account.displayName || account.name }) }),
      actions: [
        { id: 'keep', label: t('common.cancel'), kind: 'primary' },
        {
          id: 'delete', label: t('accounts.delete'), kind: 'danger',
          run: () => {
            lastRequest = { kind: 'delete', name: account.name };
            send({ type: 'delete-local-account', accountName: account.name });
          },
        },
      ],
    }),
  });
}

function requestEdit(name) {
  lastRequest = { kind: 'load-edit', name };
  send({ type: 'get-local-account-for-edit', accountName: name });
}

function showResult(ok, text, details) {
  const banner = $('#result-banner');
  banner.hidden = false;
  banner.classList.toggle('ok', ok);
  banner.classList.toggle('error', !ok);
  $('#result-text').replaceChildren(text, ...(details ? [el('small', { text: details })] : []));
  clearTimeout(showResult.timer);
  if (ok) showResult.timer = setTimeout(() => (banner.hidden = true), 6000);
}

function errorText(message) {
  if (!message.error) return t('result.failed');
  if (has(`result.code.${message.error}`)) return t(`result.code.${message.error}`);
  if (has(`result.error.${message.error}`)) return t(`result.error.${message.error}`);
  return message.error;
}

function onResult(message) {
  const request = lastRequest;
  lastRequest = null;
  if (formDialog && formDialog.pending) {
    formDialog.pending = false;
    if (message.success) {
      const { dialog, mode } = formDialog;
      formDialog = null;
      dialog.close();
      showResult(true, t(mode === 'add' ? 'result.added' : 'result.saved'));
    } else {
      formDialog.error = errorText(message);
      formDialog.dialog.refresh();
    }
    return;
  }
  if (!message.success) {
    const details = message.error && message.error.includes('_') ? message.errorDetails : null;
    showResult(false, errorText(message), details);
    return;
  }
  const imported = /^Imported (\d+) accounts$/.exec(message.accountName || '');
  if (imported) showResult(true, t('result.imported', { count: imported[1] }));
  else if (request && request.kind === 'play') showResult(true, message.accountName ? t('result.started', { name: message.accountName }) : t('result.startedWithout'));
  else if (request && request.kind === 'delete') showResult(true, t('result.deleted'));
  else if (request && request.kind === 'export') showResult(true, t('result.exported'));
  else showResult(true, t('result.done'));
}

function field(id, labelKey, input, hint, error) {
  return el('div', { class: `field${input.dataset.full ? ' full' : ''}` },
    el('label', { for: id, text: t(labelKey) }), input,
    hint ? el('span', { class: 'hint', text: hint }) : null,
    error ? el('span', { class: 'error', id: `${id}-error`, text: error }) : null);
}

function openForm(mode, values) {
  send({ type: 'get-server-list' });
  formDialog = { mode, values: { ...values }, original: values.name || '', error: '', problems: {}, pending: false };
  const state = formDialog;
  const dialog = openDialog({
    kind: 'account-form',
    replaces: true,
    onEscape: () => { formDialog = null; },
    onClose: () => { if (formDialog === state) formDialog = null; },
    render: () => {
      const v = state.values;
      const input = (id, key, props = {}) => {
        const element = el('input', { id, value: v[key] ?? '', autocomplete: 'off', spellcheck: 'false', ...props });
        element.addEventListener('input', () => { v[key] = element.value; });
        if (state.problems[key]) element.setAttribute('aria-invalid', 'true');
        return element;
      };
      const serverSelect = el('select', { id: 'account-server' },
        el('option', { value: '-1', text: t('form.noServer') }),
        servers.map((s) => el('option', { value: String(s.id), text: s.name })));
      if (v.serverId >= 0 && !servers.some((s) => s.id === v.serverId))
        serverSelect.append(el('option', { value: String(v.serverId), text: serverName(v.serverId) }));
      serverSelect.value = String(v.serverId ?? -1);
      const slotSelect = el('select', { id: 'account-slot', disabled: (v.serverId ?? -1) < 0 },
        el('option', { value: '-1', text: t('form.noSlot') }),
        [1, 2, 3, 4, 5, 6, 7].map((n) => el('option', { value: String(n), text: t('form.slot', { slot: n }) })));
      slotSelect.value = String((v.serverId ?? -1) < 0 ? -1 : v.characterNumber ?? -1);
      const slotHint = () => t((v.serverId ?? -1) < 0 ? 'form.characterHint' : 'form.characterHintServer');
      const slotField = field('account-slot', 'form.character', slotSelect, slotHint());
      serverSelect.addEventListener('change', () => {
        v.serverId = Number(serverSelect.value);
        if (v.serverId < 0) v.characterNumber = -1;
        slotSelect.disabled = v.serverId < 0;
        slotSelect.value = String(v.serverId < 0 ? -1 : v.characterNumber ?? -1);
        slotField.querySelector('.hint').textContent = slotHint();
      });
      slotSelect.addEventListener('change', () => { v.characterNumber = Number(slotSelect.value); });
      const login = input('account-login', 'name', { autofocus: true, maxlength: '64' });
      const display = input('account-display', 'displayName', { maxlength: '64' });
      const password = input('account-password', 'password', { type: 'password', maxlength: '128',
        placeholder: mode === 'edit' ? t('form.passwordKeep') : '' });
      const pin = input('account-pin', 'pin', { inputmode: 'numeric', maxlength: '8' });
      return {
        title: t(mode === 'add' ? 'form.addTitle' : 'form.editTitle'),
        wide: true,
        body: el('form', { class: 'form', onsubmit: (e) => { e.preventDefault(); submit(); } },
          field('account-login', 'form.login', login, null, state.problems.name),
          field('account-display', 'form.displayName', display, t('form.displayNameHint'), state.problems.displayName),
          field('account-password', 'form.password', password, mode === 'edit' ? t('form.passwordEditHint') : null, state.problems.password),
          field('account-pin', 'form.pin', pin, t('form.pinHint'), state.problems.pin),
          field('account-server', 'form.server', serverSelect, t('form.serverHint')),
          slotField,
          el('div', { class: 'form-error', role: 'alert', text: state.error }),
          el('button', { type: 'submit', hidden: true })),
        actions: [
          { id: 'cancel', label: t('common.cancel'), run: () => { formDialog = null; } },
          { id: 'save', label: t(mode === 'add' ? 'form.add' : 'form.save'), kind: 'primary', keepOpen: true, run: submit },
        ],
      };
    },
  });
  state.dialog = dialog;

  function submit() {
    if (state.pending) return;
    const v = state.values;
    const problems = {};
    if (!(v.name || '').trim()) problems.name = t('form.required');
    if (!(v.displayName || '').trim()) problems.displayName = t('form.required');
    if (mode === 'add' && !(v.password || '').trim()) problems.password = t('form.required');
    if (v.pin && !/^\d{6,8}$/.test(v.pin)) problems.pin = t('form.pinInvalid');
    state.problems = problems;
    state.error = '';
    if (Object.keys(problems).length) {
      dialog.refresh();
      return;
    }
    state.pending = true;
    const serverId = Number(v.serverId ?? -1);
    const request = {
      accountName: v.name.trim(),
      displayName: v.displayName.trim(),
      password: v.password || '',
      pin: v.pin || '',
      serverId,
      characterNumber: serverId < 0 ? -1 : Number(v.characterNumber ?? -1),
    };
    if (mode === 'add') send({ type: 'add-local-account', ...request });
    else send({ type: 'edit-local-account', originalName: state.original, ...request });
  }
}

export function initAccounts() {
  on('local-accounts', (m) => {
    accounts = Array.isArray(m.accounts) ? m.accounts.filter((a) => a && typeof a.name === 'string') : [];
    if (!accounts.some((a) => a.name === selected)) selected = accounts.length ? accounts[0].name : '';
    renderList();
    for (const listener of selectionListeners) listener(selectedAccount());
  });
  on('server-list', (m) => {
    servers = Array.isArray(m.servers) ? m.servers.filter((s) => s && typeof s.id === 'number') : [];
    renderList();
    if (formDialog) formDialog.dialog.refresh();
  });
  on('local-account-data-for-edit', (m) => {
    lastRequest = null;
    openForm('edit', {
      name: m.name,
      displayName: m.displayName ?? '',
      password: '',
      pin: m.pin ?? '',
      serverId: m.serverId ?? -1,
      characterNumber: m.characterNumber ?? -1,
    });
  });
  on('local-account-operation-result', onResult);

  $('#add-account').addEventListener('click', () =>
    openForm('add', { name: '', displayName: '', password: '', pin: '', serverId: -1, characterNumber: -1 }));
  $('#import-accounts').addEventListener('click', () => {
    lastRequest = { kind: 'import' };
    send({ type: 'import-accounts' });
  });
  $('#export-accounts').addEventListener('click', () => {
    lastRequest = { kind: 'export' };
    send({ type: 'export-accounts' });
  });
  $('#result-dismiss').addEventListener('click', () => { $('#result-banner').hidden = true; });
  onLanguageChange(renderList);
  renderList();
}
