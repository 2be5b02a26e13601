#pragma once
// Dialog template 102: control ids, kinds and layout in dialog units, and the
// string ids the dialog shows. Front ends build their window from this.

#include <array>

namespace r88app {

inline constexpr int kDialogTemplateId = 102;
inline constexpr int kDialogWidth = 401;   // dialog units
inline constexpr int kDialogHeight = 242;
inline constexpr char kDialogFontFace[] = "MS Shell Dlg";
inline constexpr int kDialogFontPoints = 8;

// Control ids.
inline constexpr int IDC_PROGRESS = 1000;
inline constexpr int IDC_INTRO = 1001;
inline constexpr int IDC_RELEASE_NOTES = 1002;
inline constexpr int IDC_RELEASE_NOTES_CAPTION = 1003;
inline constexpr int IDC_STATUS = 1004;
inline constexpr int IDC_CLOSE = 1005;
inline constexpr int IDC_WARNING = 1006;
inline constexpr int IDC_PRODUCT_PICTURE = 1007;
inline constexpr int IDC_START = 1009;

// Icons.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int kProductPictureWidth = 123;  // pixels
inline constexpr int kProductPictureHeight = 90;

// String ids.
inline constexpr int IDS_TITLE = 1024;
inline constexpr int IDS_INTRO = 1025;
inline constexpr int IDS_RELEASE_NOTES_CAPTION = 1026;
inline constexpr int IDS_RELEASE_NOTE_1 = 1027;
inline constexpr int IDS_WARNING = 1028;
inline constexpr int IDS_UPDATING = 1029;
inline constexpr int IDS_SUCCEEDED = 1030;
inline constexpr int IDS_CLOSE = 1031;
inline constexpr int IDS_START = 1032;
inline constexpr int IDS_CONTACT_SUPPORT = 1033;
inline constexpr int IDS_CONNECT_DEVICE = 1034;
inline constexpr int IDS_UP_TO_DATE = 1035;
inline constexpr int IDS_FAILED = 1036;
inline constexpr int IDS_PREPARING = 1037;
inline constexpr int IDS_CLICK_START = 1038;
inline constexpr int IDS_POWER_CYCLE = 1039;
inline constexpr int IDS_RELEASE_NOTE_2 = 1040;
inline constexpr int IDS_RELEASE_NOTE_3 = 1041;

inline constexpr int kReleaseNotesHorizontalExtent = 1200;  // pixels

enum class ControlKind { StaticText, ProgressBar, ListBox, PushButton, StaticIcon };

struct ControlLayout {
    int id;
    ControlKind kind;
    int x, y, width, height;  // dialog units
    bool initiallyVisible;
    int stringId;             // 0: none (filled at run time)
};

// In template (tab) order. Close and Start share one rectangle.
inline constexpr std::array<ControlLayout, 9> kDialogControls{{
    {IDC_INTRO, ControlKind::StaticText, 131, 15, 259, 25, true, IDS_INTRO},
    {IDC_PROGRESS, ControlKind::ProgressBar, 16, 223, 369, 11, false, 0},
    {IDC_RELEASE_NOTES, ControlKind::ListBox, 16, 113, 369, 43, true, 0},
    {IDC_STATUS, ControlKind::StaticText, 16, 166, 369, 37, true, 0},
    {IDC_CLOSE, ControlKind::PushButton, 280, 217, 110, 17, false, IDS_CLOSE},
    {IDC_START, ControlKind::PushButton, 280, 217, 110, 17, false, IDS_START},
    {IDC_WARNING, ControlKind::StaticText, 131, 50, 259, 25, true, IDS_WARNING},
    {IDC_PRODUCT_PICTURE, ControlKind::StaticIcon, 28, 20, 18, 16, true, 0},
    {IDC_RELEASE_NOTES_CAPTION, ControlKind::StaticText, 16, 100, 369, 8, true, IDS_RELEASE_NOTES_CAPTION},
}};

// Control id 0 stands for the dialog itself (its title).
inline constexpr int kDialogItself = 0;

struct FixedText {
    int controlId;
    int stringId;
};

// Set at initialisation, in this order.
inline constexpr std::array<FixedText, 6> kFixedTexts{{
    {kDialogItself, IDS_TITLE},
    {IDC_INTRO, IDS_INTRO},
    {IDC_WARNING, IDS_WARNING},
    {IDC_RELEASE_NOTES_CAPTION, IDS_RELEASE_NOTES_CAPTION},
    {IDC_CLOSE, IDS_CLOSE},
    {IDC_START, IDS_START},
}};

inline constexpr std::array<int, 3> kReleaseNoteStrings{IDS_RELEASE_NOTE_1, IDS_RELEASE_NOTE_2,
                                                        IDS_RELEASE_NOTE_3};

}  // namespace r88app
