#pragma once

#include <span>

// The constant text data behind uiText: one table per language, each a list of (key, UTF-8 text) pairs in the
// order of the English table, which groups the keys by screen.
struct UiTextEntry {
    const char* key;
    const char* text;
};

std::span<const UiTextEntry> uiTextsEn();
std::span<const UiTextEntry> uiTextsDe();
std::span<const UiTextEntry> uiTextsFr();
std::span<const UiTextEntry> uiTextsIt();
std::span<const UiTextEntry> uiTextsZh();
