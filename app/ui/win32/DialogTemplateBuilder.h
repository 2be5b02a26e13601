#pragma once
// Dialog template 102 as the in-memory DLGTEMPLATE that
// DialogBoxIndirectParamW takes: the window styles, the font, and the nine
// controls of the layout table in dialog units and tab order.

#include <windows.h>

#include <string>
#include <vector>

namespace r88app {

class DialogTemplateBuilder {
public:
    // DWORD-aligned words, as the dialog manager reads them.
    static std::vector<WORD> build();

    // The window styles of the dialog and of one control kind's controls.
    static DWORD dialogStyle();
    static DWORD dialogExtendedStyle() { return WS_EX_APPWINDOW; }
    static DWORD controlStyle(int kind, bool visible);
    static constexpr const wchar_t* kProgressClass = L"msctls_progress32";

private:
    static void addText(std::vector<WORD>& words, const std::wstring& text);
    static void alignToDword(std::vector<WORD>& words);
};

}  // namespace r88app
