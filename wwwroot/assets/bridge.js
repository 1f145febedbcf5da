// The page's only channel to the launcher: JSON web messages. Requests go out with send();
// host messages come in by their "type".
const handlers = new Map();
const webview = window.chrome && window.chrome.webview;

export function connected() {
  return Boolean(webview);
}

// Posts the request as an object (the host reads its JSON form).
export function send(message) {
  if (webview) webview.postMessage(message);
}

// Posts the request as a JSON string: the host takes both forms alike.
export function sendText(message) {
  if (webview) webview.postMessage(JSON.stringify(message));
}

export function on(type, handler) {
  if (!handlers.has(type)) handlers.set(type, []);
  handlers.get(type).push(handler);
}

if (webview) {
  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (!data || typeof data !== 'object' || typeof data.type !== 'string') return;
    for (const handler of handlers.get(data.type) || []) {
      try {
        handler(data);
      } catch (error) {
        console.error('Handling', data.type, 'failed:', error);
      }
    }
  });
}
