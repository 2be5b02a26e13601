/*
 * Looks up dialog texts by language id and string id, turns the stored wide text into UTF-8, and
 * fills in the product name and version. English (1033) reads the full neutral table. Each id in
 * kLocaleLanguages reads one shared locale table derived from the neutral one, and any other
 * language has no table. load tries the requested language first and then English, so an id
 * missing from the locale table still yields text; placeholders are replaced only after that
 * choice.
 */
#include "app/StringTable.h"

#include <algorithm>
#include <array>
#include <map>

#include "app/ProductConstants.h"
#include "devio/platform/WideText.h"

namespace r88app {

namespace {

// Built once, on the first call. The function-local static lives for the whole program, which lets
// find keep a pointer to it.
const std::map<int, std::wstring>& neutralTable() {
    static const std::map<int, std::wstring> table{
        {1024, L"Brisvale %%DFU_PRODUCT_NAME%% Update Tool v%%DFU_PACKAGE_VERSION%%"},
        {1025, L"This application will apply a firmware update (v%%DFU_PACKAGE_VERSION%%) to your "
               L"%%DFU_PRODUCT_NAME%%"},
        {1026, L"Release Notes"},
        {1027, L"Enables profiles four and five."},
        {1028, L"While your %%DFU_PRODUCT_NAME%% is updating, it will not be functional. Please wait "
               L"until the update has completed."},
        {1029, L"Updating firmware. Do not unplug your %%DFU_PRODUCT_NAME%%"},
        {1030, L"You have successfully updated the firmware"},
        {1031, L"Close"},
        {1032, L"Start"},
        {1033, L"An error occurred. Please contact Customer Care for further assistance at "
               L"https://support.brisvale.example/."},
        {1034, L"Please connect your device to continue."},
        {1035, L"Your device has firmware v%%DFU_PACKAGE_VERSION%% or higher. No update is needed."},
        {1036, L"The firmware updated failed. Please wait 10 seconds for the application to retry."},
        {1037, L"Preparing mouse firmware update, please wait..."},
        {1038, L"Click 'Start' to begin the firmware update"},
        {1039, L"Please turn your %%DFU_PRODUCT_NAME%% OFF then ON."},
        {1040, L"Note: Installing this firmware update will erase any existing onboard profiles on "
               L"your mouse."},
        {1041, L"All profiles will be reset to default values, and custom settings will need to be "
               L"re-entered."},
    };
    return table;
}

// The locale tables hold ids 1024..1039: the neutral texts with three changes.
const std::map<int, std::wstring>& localeTable() {
    // Copies neutral ids up to 1039 and then overwrites three of them, so 1040 and 1041 are absent
    // here. load(1036, 1040) gets nullopt from this table, retries with 1033, and returns the
    // neutral text.
    static const std::map<int, std::wstring> table = [] {
        std::map<int, std::wstring> t;
        for (const auto& [id, text] : neutralTable()) {
            if (id <= 1039) t.emplace(id, text);
        }
        t[1025] = L"This application will apply a critical firmware update (v%%DFU_PACKAGE_VERSION%%) "
                  L"to your %%DFU_PRODUCT_NAME%%";
        t[1027] = L"Optimizations and minor fixes.";
        t[1034] = L"Please connect the %%DFU_PRODUCT_NAME%% to your PC using a USB data cable and "
                  L"ensure the %%DFU_PRODUCT_NAME%% is turned on.";
        return t;
    }();
    return table;
}

// Every language that shares the one locale table. find searches it linearly, and 1033 is not
// listed because it has its own branch.
constexpr std::array<unsigned, 19> kLocaleLanguages{1028, 1029, 1030, 1031, 1035, 1036, 1038,
                                                    1040, 1041, 1042, 1043, 1044, 1045, 1049,
                                                    1053, 1055, 2052, 2070, 3082};

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::optional<std::string> StringTable::find(unsigned languageId, int id) {
    const std::map<int, std::wstring>* table = nullptr;
    if (languageId == kEnglishLanguageId) {
        table = &neutralTable();
    } else if (std::find(kLocaleLanguages.begin(), kLocaleLanguages.end(), languageId) !=
               kLocaleLanguages.end()) {
        table = &localeTable();
    }
    // An unsupported language and a missing id both give nullopt. load treats the two alike by
    // retrying with English.
    if (table == nullptr) return std::nullopt;
    auto it = table->find(id);
    if (it == table->end()) return std::nullopt;
    return devio::platform::WideText::toUtf8(it->second);
}

std::string StringTable::load(unsigned languageId, int id) {
    std::optional<std::string> text = find(languageId, id);
    if (!text) text = find(kEnglishLanguageId, id);
    // An id that English lacks too gives an empty string. Substitution runs only on the text that
    // was chosen.
    return text ? substitute(*text) : std::string();
}

std::string StringTable::substitute(std::string text) {
    replaceAll(text, kProductNamePlaceholder, kProductName);
    replaceAll(text, kPackageVersionPlaceholder, kPackageVersion);
    return text;
}

std::vector<unsigned> StringTable::languages() {
    std::vector<unsigned> ids{kEnglishLanguageId};
    ids.insert(ids.end(), kLocaleLanguages.begin(), kLocaleLanguages.end());
    return ids;
}

}  // namespace r88app
