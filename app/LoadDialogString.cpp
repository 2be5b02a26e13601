/*
 * Picks the dialog's text in the message locale's language.
 */
#include "app/LoadDialogString.h"

#include "app/LocaleLanguage.h"
#include "app/StringTable.h"
#include "app/platform/MessageLocale.h"

namespace r88app {

std::string LoadDialogString(int id) {
    return StringTable::load(LocaleLanguage::fromPosixName(MessageLocale::name()), id);
}

}  // namespace r88app
