/*
 * Turns the layout table of DialogTemplate.h into the word array of an in-memory dialog template.
 * The header holds the styles, the control count, the size, no menu, the default class, an empty
 * title and the font; one item per control follows. Styles come from dialogStyle and controlStyle,
 * and every text is left empty for the running dialog to fill. alignToDword puts each item on a
 * DWORD boundary by padding with one zero word.
 */
#include "app/ui/win32/DialogTemplateBuilder.h"

#include <commctrl.h>

#include "app/DialogTemplate.h"
#include "devio/platform/WideText.h"

namespace r88app {

namespace {

// Predefined window classes by atom, as resource compilers write them.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kListBoxAtom = 0x0083;

// Low word first, the order in which the template stores a DWORD.
void addDword(std::vector<WORD>& words, DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
}

}  // namespace

DWORD DialogTemplateBuilder::dialogStyle() {
    return WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
}

// kind is a ControlKind passed as an int; any other value falls through the switch and gets only
// WS_CHILD and, if visible, WS_VISIBLE.
DWORD DialogTemplateBuilder::controlStyle(int kind, bool visible) {
    DWORD style = WS_CHILD | (visible ? WS_VISIBLE : 0);
    switch (static_cast<ControlKind>(kind)) {
        case ControlKind::StaticText: return style | SS_LEFT;
        case ControlKind::ProgressBar: return style | WS_BORDER;
        case ControlKind::ListBox:
            return style | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOSEL | LBS_NOINTEGRALHEIGHT |
                   LBS_NOTIFY;
        case ControlKind::PushButton: return style | WS_TABSTOP | BS_PUSHBUTTON;
        case ControlKind::StaticIcon: return style | SS_ICON;
    }
    return style;
}

// Each wchar_t becomes one UTF-16 word, followed by a terminating zero; an empty string writes
// just that zero.
void DialogTemplateBuilder::addText(std::vector<WORD>& words, const std::wstring& text) {
    for (const wchar_t c : text) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
}

// Alignment is counted from the start of the array, so an odd word count would leave the next item
// two bytes off a DWORD boundary.
void DialogTemplateBuilder::alignToDword(std::vector<WORD>& words) {
    if (words.size() % 2 != 0) words.push_back(0);
}

std::vector<WORD> DialogTemplateBuilder::build() {
    std::vector<WORD> words;
    addDword(words, dialogStyle());
    addDword(words, dialogExtendedStyle());
    words.push_back(static_cast<WORD>(kDialogControls.size()));
    // The origin is 0,0; initialise later centres the window on the work area.
    for (const int value : {0, 0, kDialogWidth, kDialogHeight}) words.push_back(static_cast<WORD>(value));
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    addText(words, L"");  // the title is set at start
    words.push_back(static_cast<WORD>(kDialogFontPoints));
    addText(words, devio::platform::WideText::fromUtf8(kDialogFontFace));
    for (const ControlLayout& control : kDialogControls) {
        alignToDword(words);
        addDword(words, controlStyle(static_cast<int>(control.kind), control.initiallyVisible));
        addDword(words, 0);
        for (const int value : {control.x, control.y, control.width, control.height}) {
            words.push_back(static_cast<WORD>(value));
        }
        words.push_back(static_cast<WORD>(control.id));
        switch (control.kind) {
            case ControlKind::ProgressBar: addText(words, kProgressClass); break;
            // 0xFFFF tells the dialog manager that a class atom follows instead of a class name;
            // the progress bar has no predefined atom, so it is named by kProgressClass.
            case ControlKind::ListBox: words.insert(words.end(), {0xFFFF, kListBoxAtom}); break;
            case ControlKind::PushButton: words.insert(words.end(), {0xFFFF, kButtonAtom}); break;
            case ControlKind::StaticText:
            case ControlKind::StaticIcon: words.insert(words.end(), {0xFFFF, kStaticAtom}); break;
        }
        addText(words, L"");  // placeholders: every text is set at start
        words.push_back(0);   // no creation data
    }
    return words;
}

}  // namespace r88app
