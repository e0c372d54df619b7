/*
 * Gives the French text table, which here holds no entries.
 */
#include "i18n/ui_text_tables.h"

std::span<const UiTextEntry> uiTextsFr() {
    return {};
}
