// The chrome.* functions that extensions get from the browser's own extension host: runtime (id, getURL,
// getManifest, sendMessage, onMessage, lastError), storage.local with onChanged, i18n, and in extension pages the
// basic tabs functions (query, sendMessage, create). It runs once per frame, in the extension's own world in web
// pages and in the main world of the extension's pages. Calls go to the host as XMLHttpRequests to the
// extension's own address; from web pages they carry the world's token, which the page itself never sees.
// The host appends the configuration: (config) with id, token, locale, messages and manifest.
(function (config) {
    'use strict';
    if (globalThis.__ruvoExtension) return;
    const id = config.id;
    const token = config.token || '';
    const endpoint = 'ruvo-extension://' + id + '/_ruvo/api';
    let lastError;

    function call(method, args) {
        return new Promise(function (resolve, reject) {
            const request = new XMLHttpRequest();
            request.open('GET', endpoint);
            if (token) request.setRequestHeader('X-Ruvo-Token', token);
            request.setRequestHeader('X-Ruvo-Call',
                encodeURIComponent(JSON.stringify({ m: method, a: args, u: location.href })));
            request.onload = function () {
                let reply;
                try {
                    reply = JSON.parse(request.responseText);
                } catch (e) {
                    reject(new Error('The browser gave no answer.'));
                    return;
                }
                if (reply.c) storageChanged(reply.c);
                if ('e' in reply) reject(new Error(reply.e)); else resolve(reply.r);
            };
            request.onerror = function () { reject(new Error('The browser refused the call.')); };
            request.send();
        });
    }

    // Chrome's two calling styles: a callback as the last argument (errors in runtime.lastError), or a promise.
    function settle(promise, callback) {
        if (typeof callback !== 'function') return promise;
        promise.then(function (value) { callback(value); }, function (error) {
            lastError = { message: error.message };
            try { callback(); } finally { lastError = undefined; }
        });
        return undefined;
    }

    function splitCallback(args) {
        const list = Array.prototype.slice.call(args);
        const callback = typeof list[list.length - 1] === 'function' ? list.pop() : undefined;
        return { list: list, callback: callback };
    }

    function makeEvent() {
        const listeners = [];
        return {
            addListener: function (f) { if (typeof f === 'function' && listeners.indexOf(f) < 0) listeners.push(f); },
            removeListener: function (f) { const i = listeners.indexOf(f); if (i >= 0) listeners.splice(i, 1); },
            hasListener: function (f) { return listeners.indexOf(f) >= 0; },
            hasListeners: function () { return listeners.length > 0; },
            _listeners: function () { return listeners.slice(); },
        };
    }

    function later(error) { setTimeout(function () { throw error; }); }

    const onMessage = makeEvent();
    const onChanged = makeEvent();
    const onLocalChanged = makeEvent();

    function storageChanged(changes) {
        onChanged._listeners().forEach(function (f) { try { f(changes, 'local'); } catch (e) { later(e); } });
        onLocalChanged._listeners().forEach(function (f) { try { f(changes); } catch (e) { later(e); } });
    }

    // A message from the host: runs the listeners and says whether and what they answered. An answer that comes
    // after the listeners returned true goes to the host as its own call.
    function deliver(packet) {
        let settled = false;
        let waiting = false;
        let answered = false;
        let value;
        const sendResponse = function (response) {
            if (answered) return;
            answered = true;
            value = response;
            if (settled) call('runtime.respond', [packet.reply, response === undefined ? null : response]).catch(function () {});
        };
        const listeners = onMessage._listeners();
        listeners.forEach(function (f) {
            try {
                if (f(packet.message, packet.sender, sendResponse) === true) waiting = true;
            } catch (e) {
                later(e);
            }
        });
        settled = true;
        if (answered) return JSON.stringify({ n: listeners.length, done: true, value: value });
        if (waiting) return JSON.stringify({ n: listeners.length, done: false });
        answered = true;
        return JSON.stringify({ n: listeners.length, done: true });
    }

    const messages = config.messages || {};
    const predefined = {
        '@@extension_id': id,
        '@@ui_locale': config.locale,
        '@@bidi_dir': 'ltr',
        '@@bidi_reversed_dir': 'rtl',
        '@@bidi_start_edge': 'left',
        '@@bidi_end_edge': 'right',
    };

    const chrome = globalThis.chrome || (globalThis.chrome = {});
    chrome.runtime = {
        id: id,
        get lastError() { return lastError; },
        getURL: function (path) { return 'ruvo-extension://' + id + '/' + String(path).replace(/^\/+/, ''); },
        getManifest: function () { return JSON.parse(JSON.stringify(config.manifest)); },
        sendMessage: function () {
            const a = splitCallback(arguments);
            // sendMessage([extensionId,] message [, options]): only the extension itself is reachable.
            if (a.list.length >= 2 && (typeof a.list[0] === 'string' || a.list[0] == null)) a.list.shift();
            return settle(call('runtime.sendMessage', [a.list[0] === undefined ? null : a.list[0]]), a.callback);
        },
        onMessage: onMessage,
    };
    const area = function (method) {
        return function () {
            const a = splitCallback(arguments);
            return settle(call('storage.' + method, [a.list[0] === undefined ? null : a.list[0]]), a.callback);
        };
    };
    chrome.storage = {
        local: {
            QUOTA_BYTES: config.quota,
            get: area('get'),
            set: area('set'),
            remove: area('remove'),
            clear: area('clear'),
            getBytesInUse: area('getBytesInUse'),
            onChanged: onLocalChanged,
        },
        onChanged: onChanged,
    };
    chrome.i18n = {
        getUILanguage: function () { return config.locale; },
        getMessage: function (name, substitutions) {
            const key = String(name).toLowerCase();
            if (key in predefined) return predefined[key];
            const text = messages[key];
            if (text === undefined) return '';
            const list = substitutions === undefined ? [] : Array.isArray(substitutions) ? substitutions : [substitutions];
            return text.replace(/\$(\$|[1-9])/g, function (all, digit) {
                if (digit === '$') return '$';
                const value = list[Number(digit) - 1];
                return value === undefined ? '' : String(value);
            });
        },
    };
    if (!token) {
        chrome.tabs = {
            query: function () {
                const a = splitCallback(arguments);
                return settle(call('tabs.query', [a.list[0] || {}]), a.callback);
            },
            sendMessage: function () {
                const a = splitCallback(arguments);
                return settle(call('tabs.sendMessage', [a.list[0], a.list[1] === undefined ? null : a.list[1]]), a.callback);
            },
            create: function () {
                const a = splitCallback(arguments);
                return settle(call('tabs.create', [a.list[0] || {}]), a.callback);
            },
        };
    }
    if (!globalThis.browser) globalThis.browser = chrome;
    Object.defineProperty(globalThis, '__ruvoExtension', {
        value: Object.freeze({ deliver: deliver, storageChanged: storageChanged }),
    });
})
