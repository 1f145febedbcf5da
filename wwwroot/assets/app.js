// The carried launcher page: boots the texts, wires the window chrome and the panels, and
// announces itself to the launcher.
import { initAccounts, onSelectionChange, play, selectedAccount, startWithoutAccount } from './accounts.js';
import { connected, send, sendText } from './bridge.js';
import { $, el } from './dom.js';
import { initialLanguage, language, languages, onLanguageChange, setLanguage, t } from './i18n.js';
import { initFirstRun } from './notices.js';
import { initSettings, openSettings } from './settings.js';
import { initUpdate, isRunning, onUpdateStateChange } from './update.js';

// The service's pages; opened in the desktop's browser.
const LINKS = [
  { key: 'links.website', url: 'https://velmaride.example/' },
  { key: 'links.news', url: 'https://velmaride.example/news' },
  { key: 'links.support', url: 'https://velmaride.example/support' },
];

function renderLinks() {
  $('#links').replaceChildren(
    ...LINKS.map((link) =>
      el('a', {
        href: link.url,
        text: t(link.key),
        onclick: (event) => {
          event.preventDefault();
          send({ type: 'open-external-link', url: link.url });
        },
      }),
    ),
  );
}

function renderPlay() {
  const button = $('#play');
  const account = selectedAccount();
  const running = isRunning();
  $('#start-without-account').disabled = running;
  // Bringing a running game to the front needs no update to finish.
  for (const small of document.querySelectorAll('.play-small')) small.disabled = running && small.dataset.running !== 'true';
  $('#play-label').textContent = t('play.play');
  button.disabled = running && !(account && account.isGameRunning);
  $('#play-sub').textContent = running && !(account && account.isGameRunning)
    ? t('play.waitUpdate')
    : account
      ? account.isGameRunning ? t('play.showGame', { name: account.displayName || account.name }) : account.displayName || account.name
      : t('accounts.noAccount');
}

function renderLanguageButtons() {
  for (const button of document.querySelectorAll('.lang')) button.setAttribute('aria-pressed', String(button.dataset.lang === language()));
}

function wireChrome() {
  for (const area of document.querySelectorAll('[data-drag]')) {
    area.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      sendText({ type: 'drag-window', x: event.screenX, y: event.screenY });
    });
  }
  $('#minimize').addEventListener('click', () => send({ action: 'minimize' }));
  $('#close').addEventListener('click', () => send({ action: 'close' }));
  $('#open-settings').addEventListener('click', openSettings);
  for (const button of document.querySelectorAll('.lang')) {
    button.addEventListener('click', async () => {
      const code = button.dataset.lang;
      if (code === language() || !languages.includes(code)) return;
      await setLanguage(code);
      send({ type: 'language-change', language: code });
    });
  }
  $('#retry-connection').addEventListener('click', () => send({ type: 'retry_connection' }));
  $('#play').addEventListener('click', () => {
    const account = selectedAccount();
    if (account) play(account);
    else startWithoutAccount();
  });
  $('#start-without-account').addEventListener('click', startWithoutAccount);
}

async function boot() {
  const version = typeof window.__LAUNCHER_VERSION__ === 'string' ? window.__LAUNCHER_VERSION__ : '';
  $('#launcher-version').textContent = version ? `v${version}` : '';
  // 1: the carried copy stands in for the service's page, which may come back; 2: this build
  // is always offline, so there is nothing to retry.
  $('#offline-banner').hidden = window.__OFFLINE_MODE__ !== 1;
  try {
    await setLanguage(initialLanguage());
  } catch (error) {
    console.error('Texts could not be loaded:', error);
  }
  renderLanguageButtons();
  renderLinks();
  wireChrome();
  initUpdate();
  initAccounts();
  initSettings();
  initFirstRun();
  onUpdateStateChange(renderPlay);
  onSelectionChange(renderPlay);
  onLanguageChange(() => {
    renderLanguageButtons();
    renderLinks();
    renderPlay();
  });
  renderPlay();
  if (!connected()) return;
  send({ type: 'frontend-ready' });
  send({ type: 'get-download-speed-limit' });
  send({ type: 'get-local-accounts' });
  send({ type: 'get-server-list' });
}

boot();
