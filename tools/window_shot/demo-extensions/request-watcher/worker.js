chrome.webRequest.onCompleted.addListener(() => {}, {urls: ['<all_urls>']});
