// Dialog template 102 as the dialog manager reads it: walked word by word,
// then made into a real dialog whose controls are checked by id.

#include <gtest/gtest.h>

#include "app/DialogTemplate.h"
#include "app/ui/win32/DialogTemplateBuilder.h"

#include <windows.h>

#include <string>

namespace r88app {
namespace {

// Walks the word vector front to back the way the dialog manager parses a template. Each read
// advances a cursor, and reading past the end yields 0xDEAD instead of failing, so a short
// template shows up as a failed expectation.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<WORD>& words) : words_(words) {}
    WORD word() { return at_ < words_.size() ? words_[at_++] : 0xDEAD; }
    // Reads the low word first and the high word second, as MAKELONG expects. The low word goes
    // into a named variable because the order in which function arguments are evaluated is
    // unspecified.
    DWORD dword() {
        const WORD low = word();
        return MAKELONG(low, word());
    }
    // Reads a zero-terminated UTF-16 string and consumes the terminator. The bound on the cursor
    // ends the loop once align() has pushed the cursor beyond the vector.
    std::wstring text() {
        std::wstring s;
        for (WORD w = word(); w != 0 && at_ <= words_.size(); w = word()) s.push_back(static_cast<wchar_t>(w));
        return s;
    }
    // Each control entry starts on a DWORD boundary, which is an even word index because the
    // cursor counts words from the start of the template.
    void align() {
        if (at_ % 2 != 0) ++at_;
    }
    std::size_t at() const { return at_; }

private:
    const std::vector<WORD>& words_;
    std::size_t at_ = 0;
};

TEST(DialogTemplateBuilder, HeaderAndControlsMatchTheLayout) {
    const std::vector<WORD> words = DialogTemplateBuilder::build();
    TemplateReader read(words);
    EXPECT_EQ(read.dword(), static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                               DS_SETFONT | DS_FIXEDSYS));
    EXPECT_EQ(read.dword(), static_cast<DWORD>(WS_EX_APPWINDOW));
    // Item count, then x and y, which are left unchecked, then a width of 401 and a height of 242
    // in dialog units.
    EXPECT_EQ(read.word(), kDialogControls.size());
    read.word();
    read.word();
    EXPECT_EQ(read.word(), 401);
    EXPECT_EQ(read.word(), 242);
    EXPECT_EQ(read.word(), 0);  // menu
    EXPECT_EQ(read.word(), 0);  // class
    // Empty title. The next two fields are present only because DS_SETFONT is set: the point size,
    // then the typeface.
    EXPECT_EQ(read.text(), L"");
    EXPECT_EQ(read.word(), 8);
    EXPECT_EQ(read.text(), L"MS Shell Dlg");
    for (const ControlLayout& control : kDialogControls) {
        read.align();
        const DWORD style = read.dword();
        // Visibility comes from the layout table, but every control must be a child window.
        EXPECT_EQ((style & WS_VISIBLE) != 0, control.initiallyVisible) << control.id;
        EXPECT_NE(style & WS_CHILD, 0u);
        EXPECT_EQ(read.dword(), 0u);
        EXPECT_EQ(read.word(), control.x) << control.id;
        EXPECT_EQ(read.word(), control.y) << control.id;
        EXPECT_EQ(read.word(), control.width) << control.id;
        EXPECT_EQ(read.word(), control.height) << control.id;
        EXPECT_EQ(read.word(), control.id);
        // A progress bar's class is spelled out by name. The other kinds give 0xFFFF followed by a
        // predefined class ordinal, whose value is not checked here.
        if (control.kind == ControlKind::ProgressBar) {
            EXPECT_EQ(read.text(), L"msctls_progress32");
        } else {
            EXPECT_EQ(read.word(), 0xFFFF) << control.id;
            read.word();
        }
        // The title is read only to move past it.
        read.text();
        EXPECT_EQ(read.word(), 0);  // creation data
    }
    // Landing exactly on the end proves there are no stray or missing words after the last
    // control.
    EXPECT_EQ(read.at(), words.size());
}

TEST(DialogTemplateBuilder, ListBoxAndButtonsCarryTheirStyles) {
    const DWORD list = DialogTemplateBuilder::controlStyle(static_cast<int>(ControlKind::ListBox), true);
    for (const DWORD bit : {DWORD(WS_BORDER), DWORD(WS_VSCROLL), DWORD(WS_HSCROLL), DWORD(WS_TABSTOP), DWORD(LBS_NOSEL),
                            DWORD(LBS_NOINTEGRALHEIGHT), DWORD(LBS_NOTIFY)}) {
        EXPECT_EQ(list & bit, bit) << std::hex << bit;
    }
    EXPECT_NE(DialogTemplateBuilder::controlStyle(static_cast<int>(ControlKind::PushButton), false) & WS_TABSTOP, 0u);
    EXPECT_NE(DialogTemplateBuilder::controlStyle(static_cast<int>(ControlKind::ProgressBar), false) & WS_BORDER, 0u);
    EXPECT_EQ(DialogTemplateBuilder::controlStyle(static_cast<int>(ControlKind::StaticIcon), true) & SS_TYPEMASK,
              static_cast<DWORD>(SS_ICON));
}

// Returning TRUE only for WM_INITDIALOG lets the dialog manager set the default focus; every other
// message gets default handling.
INT_PTR CALLBACK keepOpen(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST(DialogTemplateBuilder, TheDialogManagerMakesEveryControl) {
    const std::vector<WORD> words = DialogTemplateBuilder::build();
    HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                               reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), nullptr, &keepOpen, 0);
    if (dialog == nullptr) GTEST_SKIP() << "no window system (error " << ::GetLastError() << ")";
    const struct {
        int id;
        const wchar_t* className;
    } expected[] = {{IDC_INTRO, L"Static"},       {IDC_PROGRESS, L"msctls_progress32"},
                    {IDC_RELEASE_NOTES, L"ListBox"}, {IDC_STATUS, L"Static"},
                    {IDC_CLOSE, L"Button"},        {IDC_START, L"Button"},
                    {IDC_WARNING, L"Static"},      {IDC_PRODUCT_PICTURE, L"Static"},
                    {IDC_RELEASE_NOTES_CAPTION, L"Static"}};
    for (const auto& control : expected) {
        HWND item = ::GetDlgItem(dialog, control.id);
        ASSERT_NE(item, nullptr) << control.id;
        wchar_t name[64] = {};
        ::GetClassNameW(item, name, 64);
        // TRUE makes the comparison case-insensitive, so the test does not depend on how the
        // system capitalises its built-in class names.
        EXPECT_EQ(::CompareStringOrdinal(name, -1, control.className, -1, TRUE), CSTR_EQUAL) << control.id;
    }
    // Close and Start share one rectangle.
    RECT close{}, start{};
    ::GetWindowRect(::GetDlgItem(dialog, IDC_CLOSE), &close);
    ::GetWindowRect(::GetDlgItem(dialog, IDC_START), &start);
    EXPECT_TRUE(::EqualRect(&close, &start));
    ::DestroyWindow(dialog);
}

}  // namespace
}  // namespace r88app
