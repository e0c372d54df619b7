// Shared by the internal pages: window.ruvoDefineLang(texts, titleKey, winKeys) installs the page's
// window.ruvoApplyLang(lang, platform), which the shell calls after every load and every language change.
// texts maps a language code to a table of data-i18n keys; any other code shows English. Inputs take their text
// as placeholder and accessible name. Only the private page has texts that differ on Windows ("platform" "win"):
// the keys listed in winKeys then use their ".win" variant where one exists.
(function () {
  "use strict";
  var has = function (o, k) { return Object.prototype.hasOwnProperty.call(o, k); };
  window.ruvoDefineLang = function (texts, titleKey, winKeys) {
    window.ruvoApplyLang = function (code, platform) {
      var lang = has(texts, code) ? code : "en";
      var table = texts[lang];
      document.documentElement.lang = lang;
      document.querySelectorAll("[data-i18n]").forEach(function (el) {
        var key = el.getAttribute("data-i18n");
        if (platform === "win" && winKeys.indexOf(key) >= 0 && has(table, key + ".win")) key += ".win";
        if (!has(table, key)) return;
        if (el.tagName === "INPUT") {
          el.placeholder = table[key];
          el.setAttribute("aria-label", table[key]);
        } else {
          el.textContent = table[key];
        }
      });
      if (titleKey && has(table, titleKey)) document.title = table[titleKey];
      window.dispatchEvent(new CustomEvent("ruvolang", { detail: lang }));
    };
  };
})();
