// Texts in English and Russian, from locales/<lang>/translation.json. Elements name their text
// with data-i18n (content), data-i18n-aria (aria-label) and data-i18n-title (title).
export const languages = ['en', 'ru'];
const tables = {};
const changeListeners = [];
let current = 'en';

async function load(code) {
  if (tables[code]) return tables[code];
  const response = await fetch(`locales/${code}/translation.json`);
  if (!response.ok) throw new Error(`translation ${code}: ${response.status}`);
  tables[code] = await response.json();
  return tables[code];
}

export function language() {
  return current;
}

export function initialLanguage() {
  const stored = localStorage.getItem('language');
  if (languages.includes(stored)) return stored;
  return (navigator.language || '').toLowerCase().startsWith('ru') ? 'ru' : 'en';
}

export async function setLanguage(code) {
  if (!languages.includes(code)) code = 'en';
  await load('en');
  await load(code);
  current = code;
  localStorage.setItem('language', code);
  document.documentElement.lang = code;
  apply(document);
  for (const listener of changeListeners) listener(code);
}

export function onLanguageChange(listener) {
  changeListeners.push(listener);
}

// The text of key with {name} holes filled from params; the key itself when no table has it.
export function t(key, params = {}) {
  const text = (tables[current] && tables[current][key]) ?? (tables.en && tables.en[key]) ?? key;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

export function has(key) {
  return Boolean((tables[current] && key in tables[current]) || (tables.en && key in tables.en));
}

export function apply(root) {
  for (const element of root.querySelectorAll('[data-i18n]')) element.textContent = t(element.dataset.i18n);
  for (const element of root.querySelectorAll('[data-i18n-aria]')) element.setAttribute('aria-label', t(element.dataset.i18nAria));
  for (const element of root.querySelectorAll('[data-i18n-title]')) element.title = t(element.dataset.i18nTitle);
}

// Numbers in the player's language (decimal comma in Russian).
export function number(value, digits = 0) {
  return new Intl.NumberFormat(current === 'ru' ? 'ru-RU' : 'en-US', {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(value);
}
