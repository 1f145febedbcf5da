// The update area: the running check or update with its stage, progress, speed and counts,
// pause, cancel and full check, the speed limit, and the dialogs about update problems.
import { on, send } from './bridge.js';
import { openDialog } from './dialogs.js';
import { $, el } from './dom.js';
import { has, number, onLanguageChange, t } from './i18n.js';

const MB = 1024 * 1024;
const END_STATUSES = {
  Progress_UpdateCompleted: 'done',
  Progress_AllFilesUpToDate: 'done',
  Progress_UpdateCompletedWithErrors: 'warning',
  Status_Error: 'error',
  Status_UpdateCancelled: 'cancelled',
};

const state = {
  phase: 'idle', // idle | running | done | warning | error | cancelled
  stage: 'idle',
  status: null, // { key } or { text }
  paused: false,
  overall: { done: 0, total: 0 },
  file: { name: '', done: 0, total: 0 },
  count: { current: 0, total: 0 },
  speed: 0,
  queue: 0,
  percent: null,
  downloading: false, // a file's download has started and not reached its end
};
const changeListeners = [];

export function onUpdateStateChange(listener) {
  changeListeners.push(listener);
}

export function isRunning() {
  return state.phase === 'running';
}

function setPhase(phase, status) {
  state.phase = phase;
  if (status) state.status = status;
  if (phase !== 'running') {
    state.paused = false;
    state.speed = 0;
  }
  render();
}

function startRunning(statusKey) {
  state.phase = 'running';
  state.stage = 'General';
  state.status = { key: statusKey };
  state.paused = false;
  state.overall = { done: 0, total: 0 };
  state.file = { name: '', done: 0, total: 0 };
  state.count = { current: 0, total: 0 };
  state.speed = 0;
  state.queue = 0;
  state.percent = null;
  state.downloading = false;
  render();
}

// Names of archives and game files come in the file list's Windows form.
function displayPath(name) {
  return (name || '').replaceAll('\\', '/');
}

function ratio(done, total) {
  return total > 0 ? Math.max(0, Math.min(1, done / total)) : null;
}

function onProgress(p) {
  if (state.phase !== 'running') startRunning('update.checking');
  const type = p.messageType || 'General';
  state.paused = Boolean(p.isPaused);
  if (p.totalBytes > 0) state.overall = { done: p.bytesDownloaded || 0, total: p.totalBytes };
  // Archives are unpacked beside the downloads, and an unpack report may arrive after the next
  // download began: while one runs, unpacking only counts its queue.
  if (type === 'Unpack' && state.downloading) {
    state.queue = p.unpackQueueSize || 0;
    render();
    return;
  }
  // A report without a status only carries numbers: the stage stays the one under way.
  if (type !== 'General' || p.status) state.stage = type;
  if (p.status) state.status = { key: `status.${p.status}` };
  if (type === 'Download') {
    state.downloading = Boolean(p.currentFileName) && !(p.currentFileTotalBytes > 0 && p.currentFileBytes >= p.currentFileTotalBytes);
  } else if (type !== 'Unpack' && p.status) {
    state.downloading = false;
  }
  switch (type) {
    case 'Verification':
      state.count = { current: p.currentFile, total: p.totalFiles };
      state.file = { name: '', done: 0, total: 0 };
      state.percent = ratio(p.currentFile, p.totalFiles);
      break;
    case 'Download':
      state.count = { current: p.currentFile, total: p.totalFiles };
      state.file = { name: displayPath(p.currentFileName), done: p.currentFileBytes, total: p.currentFileTotalBytes };
      state.speed = p.downloadSpeed || 0;
      state.percent = ratio(state.overall.done, state.overall.total) ?? ratio(p.currentFileBytes, p.currentFileTotalBytes);
      break;
    case 'Unpack':
      state.queue = p.unpackQueueSize || 0;
      if (p.currentFileName) state.file = { name: displayPath(p.currentFileName), done: p.currentFileBytes, total: p.currentFileTotalBytes };
      state.percent = ratio(state.overall.done, state.overall.total) ?? ratio(p.currentFileBytes, p.currentFileTotalBytes);
      break;
    default:
      if (p.status && p.totalFiles > 0) state.percent = ratio(p.currentFile, p.totalFiles);
      else if (!p.status) state.percent = ratio(state.overall.done, state.overall.total) ?? state.percent;
  }
  const end = END_STATUSES[p.status];
  if (end) {
    state.phase = end;
    state.percent = end === 'done' ? 1 : state.percent;
    state.speed = 0;
  }
  render();
}

function statusText() {
  if (!state.status) return t('update.state.idle');
  if (state.status.text !== undefined) return state.status.text;
  const key = state.status.key;
  return has(key) ? t(key, state.status.params) : t('status.unknown');
}

function render() {
  const bar = $('.updatebar');
  const running = state.phase === 'running';
  bar.classList.toggle('paused', running && state.paused);
  const chip = $('#stage-chip');
  const chipStage = running ? state.stage : state.phase === 'idle' ? 'idle' : state.phase === 'done' ? 'done' : 'error';
  chip.dataset.stage = chipStage;
  chip.textContent = running ? t(`stage.${state.stage}`) : t(`stage.${state.phase}`);
  $('#update-status').textContent = running && state.paused ? t('update.paused') : statusText();
  const percent = state.percent;
  $('#update-percent').textContent = percent === null || state.phase === 'idle' ? '' : `${Math.floor(percent * 100)}%`;
  setBar('#progress-total', percent === null ? 0 : percent);
  const fileRatio = running ? ratio(state.file.done, state.file.total) : null;
  setBar('#progress-file', fileRatio ?? 0);

  const showFile = running && state.file.name && (state.stage === 'Download' || state.stage === 'Unpack');
  $('#detail-file').textContent = showFile
    ? t('update.file', { name: state.file.name, percent: fileRatio === null ? 0 : Math.floor(fileRatio * 100) })
    : '';
  $('#detail-count').textContent =
    running && state.count.total > 0 && state.stage !== 'General'
      ? t(state.stage === 'Verification' ? 'update.checkedCount' : 'update.fileCount', {
          current: number(state.count.current),
          total: number(state.count.total),
        })
      : '';
  $('#detail-bytes').textContent =
    running && state.overall.total > 0
      ? t('update.bytes', { done: number(state.overall.done / MB, 1), total: number(state.overall.total / MB, 1) })
      : '';
  $('#detail-speed').textContent =
    running && state.stage === 'Download' && !state.paused && state.speed > 0
      ? t('update.speed', { speed: number(state.speed / MB, 2) })
      : '';
  $('#detail-queue').textContent = running && state.queue > 0 ? t('update.queue', { count: number(state.queue) }) : '';

  const pause = $('#toggle-pause');
  pause.disabled = !running;
  pause.textContent = state.paused ? t('update.resume') : t('update.pause');
  pause.setAttribute('aria-pressed', String(running && state.paused));
  $('#cancel-update').disabled = !running;
  $('#full-check').disabled = running;
  $('#fact-state').textContent = t(`update.state.${state.phase}`);
  for (const listener of changeListeners) listener(state);
}

function setBar(selector, value) {
  const bar = $(selector);
  const percent = Math.round(value * 1000) / 10;
  bar.setAttribute('aria-valuenow', String(Math.floor(percent)));
  bar.querySelector('.progress-fill').style.width = `${percent}%`;
}

function fileErrorKind(entry) {
  const kind = t(`fileError.${entry.errorType}`);
  return entry.errorType === 'NotFoundAtServer' && entry.httpStatusCode ? `${kind} (${entry.httpStatusCode})` : kind;
}

function startFullCheckAfterReset() {
  send({ type: 'reset-blocked-mirrors' });
  send({ type: 'start-full-check' });
  startRunning('update.checking');
}

export function initUpdate() {
  on('update-status', (m) => {
    if (m.data && m.data.isRunning) startRunning('update.checking');
  });
  on('update-progress', onProgress);
  on('update-completed', (m) => {
    const success = Boolean(m.data && m.data.success);
    if (success) {
      state.percent = 1;
      setPhase('done', { key: 'update.upToDate' });
    } else if (state.phase === 'running' || state.phase === 'idle') {
      setPhase('warning', { key: 'update.notFinished' });
    } else {
      render();
    }
  });
  on('full-check-completed', (m) => {
    const success = Boolean(m.data && m.data.success);
    if (success) state.percent = 1;
    setPhase(success ? 'done' : 'warning', { key: success ? 'update.checkDone' : 'update.notFinished' });
  });
  on('update-cancelled', () => setPhase('cancelled', { key: 'update.cancelled' }));
  on('update-error', (m) => setPhase('error', { key: 'update.failed', params: { error: m.error || '' } }));

  on('extra-files-found', (m) => {
    const files = Array.isArray(m.files) ? m.files.filter((f) => typeof f === 'string') : [];
    if (!files.length) return;
    openDialog({
      kind: 'extra-files',
      replaces: true,
      onEscape: () => {},
      render: () => ({
        title: t('extraFiles.title'),
        wide: true,
        body: [
          el('p', { text: t('extraFiles.text', { count: number(files.length) }) }),
          el('ul', { class: 'file-list' }, files.map((name, i) => el('li', {}, el('span', { class: 'num', text: i + 1 }), el('span', { class: 'name', text: name })))),
        ],
        actions: [
          { id: 'keep', label: t('extraFiles.keep') },
          { id: 'delete', label: t('extraFiles.delete'), kind: 'danger', run: () => send({ type: 'delete-extra-files', files }) },
        ],
      }),
    });
  });

  on('insufficient-disk-space', (m) => {
    if (!m.requiredSize || !m.missingSize || !m.drivePath) return;
    openDialog({
      kind: 'disk-space',
      replaces: true,
      render: () => ({
        title: t('diskSpace.title'),
        body: [
          el('p', { text: t('diskSpace.text') }),
          el('dl', {},
            el('dt', { text: t('diskSpace.required') }), el('dd', { text: m.requiredSize }),
            el('dt', { text: t('diskSpace.missing') }), el('dd', { text: m.missingSize }),
            el('dt', { text: t('diskSpace.drive') }), el('dd', { text: m.drivePath })),
          el('p', { text: t('diskSpace.hint') }),
        ],
        actions: [
          { id: 'exit', label: t('diskSpace.exit'), run: () => send({ type: 'disk-space-response', response: 'exit' }) },
          { id: 'retry', label: t('diskSpace.retry'), kind: 'primary', run: () => send({ type: 'disk-space-response', response: 'retry' }) },
        ],
      }),
    });
  });

  on('disk-space-error', (m) => {
    if (!m.message || !m.fileName || !m.drivePath) return;
    setPhase('error', { key: 'update.diskFull' });
    openDialog({
      kind: 'disk-error',
      replaces: true,
      onEscape: () => {},
      render: () => ({
        title: t('diskError.title'),
        body: [
          el('p', { text: t('diskError.text') }),
          el('dl', {},
            el('dt', { text: t('diskError.file') }), el('dd', { text: m.fileName }),
            el('dt', { text: t('diskSpace.drive') }), el('dd', { text: m.drivePath }),
            el('dt', { text: t('diskError.reason') }), el('dd', { text: m.message })),
        ],
        actions: [{ id: 'ok', label: t('common.ok'), kind: 'primary' }],
      }),
    });
  });

  on('no-mirrors-available', (m) => {
    const type = m.errorType === 'PatchlistNotFound' ? 'PatchlistNotFound' : 'MirrorsUnavailable';
    setPhase('error', { key: `noMirrors.status.${type}` });
    openDialog({
      kind: 'no-mirrors',
      replaces: true,
      onEscape: () => {},
      render: () => ({
        title: t(`noMirrors.title.${type}`),
        body: [
          el('p', { text: t(`noMirrors.text.${type}`, { version: m.version ?? '?' }) }),
          el('p', { text: t('noMirrors.auto') }),
        ],
        actions: [
          { id: 'close', label: t('common.close') },
          { id: 'retry', label: t('noMirrors.retry'), kind: 'primary', countdown: 60, run: startFullCheckAfterReset },
        ],
      }),
    });
  });

  on('file-errors-detected', (m) => {
    if (typeof m.message !== 'string' || !Array.isArray(m.fileErrors)) return;
    const errors = m.fileErrors.filter((e) => e && typeof e.fileName === 'string');
    setPhase('warning', { key: 'update.fileErrors' });
    openDialog({
      kind: 'file-errors',
      replaces: true,
      onEscape: () => {},
      render: () => ({
        title: t('fileErrors.title'),
        wide: true,
        body: [
          el('p', { text: t('fileErrors.text', { count: number(errors.length) }) }),
          el('ul', { class: 'file-list' }, errors.map((e, i) =>
            el('li', {}, el('span', { class: 'num', text: i + 1 }), el('span', { class: 'name', text: e.fileName }), el('span', { class: 'kind', text: fileErrorKind(e) })))),
          el('p', { text: t('fileErrors.auto') }),
        ],
        actions: [
          { id: 'close', label: t('common.close') },
          {
            id: 'check', label: t('fileErrors.fullCheck'), kind: 'primary', countdown: 60,
            run: () => { send({ type: 'start-full-check' }); startRunning('update.checking'); },
          },
        ],
      }),
    });
  });

  on('download-speed-limit', (m) => {
    if (typeof m.speedLimit !== 'string' || !m.speedLimit) return;
    // The engine limits only at "Medium" and "Low"; anything else downloads at full speed.
    $('#speed-limit').value = ['Medium', 'Low'].includes(m.speedLimit) ? m.speedLimit : 'Full';
  });
  $('#speed-limit').addEventListener('change', (e) => send({ type: 'set-download-speed-limit', speedLimit: e.target.value }));

  $('#toggle-pause').addEventListener('click', () => {
    send({ type: 'toggle-pause' });
    state.paused = !state.paused;
    render();
  });
  $('#cancel-update').addEventListener('click', () =>
    openDialog({
      kind: 'cancel-update',
      onEscape: () => {},
      render: () => ({
        title: t('cancel.title'),
        body: el('p', { text: t('cancel.text') }),
        actions: [
          { id: 'keep', label: t('cancel.keep'), kind: 'primary' },
          { id: 'cancel', label: t('cancel.confirm'), kind: 'danger', run: () => send({ type: 'cancel-update' }) },
        ],
      }),
    }),
  );
  $('#full-check').addEventListener('click', () => {
    send({ action: 'full-check' });
    startRunning('update.checking');
  });
  onLanguageChange(render);
  render();
}
