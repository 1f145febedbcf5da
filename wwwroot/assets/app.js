const r = await fetch('locales/en/translation.json');
window.tr = await r.json();
chrome.webview.addEventListener('message', (e) => { if (e.data.type === 'download-speed-limit') document.querySelector('#speed-limit').value = e.data.speedLimit; });
chrome.webview.postMessage({type: 'frontend-ready'});
chrome.webview.postMessage({type: 'get-download-speed-limit'});
