/*
 * Builds the dialog's window from the control table and converts each layout with DialogUnits
 * measured from the system font. Widgets are kept by control id in controls_ and shown_, so the
 * dialog's control calls reach them by id. Buttons, Enter, Esc and the close box become an action
 * on CDialogEx that goes through input: forward_ gets it when set, otherwise it runs here and the
 * after-event hook follows. Timers and posted messages call the dialog directly on the window's
 * thread, and each is dropped once finished() is true. endDialog, postQuitMessage and abandon all
 * end through finish, after which close, accept and reject go to QDialog instead of back to the
 * dialog.
 */
#include "app/ui/qt/QtDialogHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/ui/CDialogEx.h"
#include "app/ui/qt/QtArtwork.h"

namespace r88app {

namespace {

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

// "MS Shell Dlg" names whatever face the system uses for dialogs; here that is
// the platform's UI font, at the template's size in points so it follows the
// screen's dpi as the dialog's logical font does.
QFont dialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(kDialogFontPoints);
    return font;
}

// A list box without selection: no line is drawn as chosen, whether it holds
// the keyboard caret, was clicked or is under the mouse.
class PlainLinesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    }
};

}  // namespace

// The average character width comes from the advance of all 52 letters, and the height from the
// font's line height; DialogUnits converts every layout from these two numbers.
DialogUnits QtDialogHost::unitsFor(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogUnits(DialogUnits::averageWidthFromLetters(letters), metrics.height());
}

// A timeScale below 1, including 0 or a negative value, is raised to 1, so timers never run slower
// than their asked period.
QtDialogHost::QtDialogHost(double timeScale, QWidget* parent)
    : QDialog(parent),
      timeScale_(timeScale >= 1.0 ? timeScale : 1.0),
      units_(unitsFor(dialogFont())),
      icon_(QtArtwork::applicationIcon()) {
    // Caption, system menu and a modal frame: no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Before the controls exist, so they inherit it.
    setFont(dialogFont());
    // The window takes exactly the template's client area in pixels and cannot be resized.
    const PixelRect client = units_.dialogClientArea();
    setFixedSize(client.width, client.height);
    setWindowIcon(icon_);
    buildControls();
}

QtDialogHost::~QtDialogHost() = default;

void QtDialogHost::buildControls() {
    // Each table entry becomes one widget; a repeated id would overwrite the earlier entry in
    // controls_ and shown_.
    for (const ControlLayout& layout : kDialogControls) {
        QWidget* widget = makeControl(layout);
        const PixelRect r = units_.toPixels(layout);
        widget->setGeometry(r.x, r.y, r.width, r.height);
        if (layout.kind == ControlKind::StaticIcon) {
            // A static icon takes the size of its picture.
            widget->resize(kProductPictureWidth, kProductPictureHeight);
        }
        // shown_ keeps the layout's visibility because Qt reports every child as invisible while
        // the window itself is hidden, so controlVisible answers correctly before the window is
        // shown.
        widget->setVisible(layout.initiallyVisible);
        controls_[layout.id] = widget;
        shown_[layout.id] = layout.initiallyVisible;
    }
}

QWidget* QtDialogHost::makeControl(const ControlLayout& layout) {
    switch (layout.kind) {
        case ControlKind::StaticText: {
            auto* label = new QLabel(this);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(this);
            // The range is 0 to 100 until setProgressRange changes it; "%p" shows the percentage
            // of the range, not the raw value.
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(true);
            bar->setFormat(QStringLiteral("%p %"));
            return bar;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(this);
            list->setSelectionMode(QAbstractItemView::NoSelection);
            list->setItemDelegate(new PlainLinesDelegate(list));
            list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            list->setFocusPolicy(Qt::StrongFocus);
            return list;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(this);
            // Enter belongs to the dialog, not to whichever button has focus.
            button->setAutoDefault(false);
            button->setDefault(false);
            // The id is copied into the lambda, so each button reports its own id to OnCommand
            // through input, and through forward_ when the dialog runs on another thread.
            const int id = layout.id;
            connect(button, &QPushButton::clicked, this,
                    [this, id] { input([id](CDialogEx& dialog) { dialog.OnCommand(id); }); });
            return button;
        }
        case ControlKind::StaticIcon: {
            auto* picture = new QLabel(this);
            picture->setPixmap(QtArtwork::productPicture());
            return picture;
        }
    }
    // Reached only for a kind the switch does not name; the plain widget keeps buildControls from
    // getting null.
    return new QWidget(this);
}

bool QtDialogHost::start(CDialogEx& dialog) {
    // dialog_ is set before AttachHost and OnInitDialog, so timers and control calls made during
    // initialisation already find the dialog; the result is OnInitDialog's.
    dialog_ = &dialog;
    dialog.AttachHost(this, this);
    return dialog.OnInitDialog();
}

void QtDialogHost::abandon() { finish(0); }

void QtDialogHost::input(const Input& action) {
    // Once finished, input is dropped. With forward_ set, afterEvent is not called here; the other
    // thread handles it.
    if (finished()) return;
    if (forward_) {
        forward_(action);
        return;
    }
    if (dialog_ == nullptr) return;
    action(*dialog_);
    afterEvent();
}

void QtDialogHost::setNote(const QString& note) {
    // The status label is redrawn only when StatusNote reports a change.
    if (note_.set(note.toStdString())) showStatus();
}

void QtDialogHost::noteStopDeferred() {
    if (note_.stopDeferred()) showStatus();
}

void QtDialogHost::onDialogEvent(const DialogEvent& event) {
    if (note_.onDialogEvent(event)) showStatus();
}

void QtDialogHost::showStatus() {
    if (auto* label = qobject_cast<QLabel*>(control(IDC_STATUS))) {
        // The label's text is built by note_.under from the dialog's status text with a newline as
        // separator, so a new status text and the note are shown together.
        label->setText(QString::fromStdString(note_.under(status_, "\n")));
    }
}

void QtDialogHost::finish(int result) {
    // closing_ is set first, so any close, accept or reject that follows goes to QDialog rather
    // than back to the dialog; stopping every timer keeps none from firing after the end.
    closing_ = true;
    for (auto& [id, timer] : timers_) timer->stop();
    done(result);
}

void QtDialogHost::afterEvent() {
    // The hook never runs for a finished dialog.
    if (afterEvent_ && !finished()) afterEvent_();
}

bool QtDialogHost::controlVisible(int controlId) const {
    auto it = shown_.find(controlId);
    return it != shown_.end() && it->second;
}

QWidget* QtDialogHost::control(int controlId) const {
    auto it = controls_.find(controlId);
    return it == controls_.end() ? nullptr : it->second;
}

bool QtDialogHost::timerRunning(std::uintptr_t id) const {
    auto it = timers_.find(id);
    // An id that was never set, or was killed, reads as not running.
    return it != timers_.end() && it->second->isActive();
}

// ---- timers and messages ----

void QtDialogHost::setTimer(std::uintptr_t id, unsigned periodMs) {
    // The reference creates the map entry on first use. Each id gets one QTimer, made once, so
    // calling setTimer again with the same id restarts it with the new period.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (dialog_ == nullptr || finished()) return;
            dialog_->OnTimer(id);
            afterEvent();
        });
    }
    // For example, 1000 ms at scale 10 gives 100 ms, and a period of 0 counts as 1. The 2e9 cap
    // keeps the rounded value within int, and the result is at least 1 ms: 1 ms at scale 10 is
    // 0.1, rounds to 0 and is raised to 1.
    const double scaled = std::max(1u, periodMs) / timeScale_;
    timer->start(std::max(1, static_cast<int>(std::lround(std::min(scaled, 2.0e9)))));
}

void QtDialogHost::killTimer(std::uintptr_t id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

void QtDialogHost::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Any thread: the call runs later on the window's thread.
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { deliver(message, wParam, lParam); }, Qt::QueuedConnection);
}

void QtDialogHost::deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // A message queued before the end is dropped if it arrives after it.
    if (dialog_ == nullptr || finished()) return;
    dialog_->OnMessage(message, wParam, lParam);
    afterEvent();
}

// ---- controls ----

void QtDialogHost::setControlText(int controlId, const std::string& text) {
    // The dialog's own id sets the title. IDC_STATUS is kept in status_ so the note can be shown
    // under it again. Other ids set the text only of a QLabel or QPushButton; any other widget or
    // an unknown id ignores it.
    if (controlId == kDialogItself) {
        setWindowTitle(toQString(text));
        return;
    }
    if (controlId == IDC_STATUS) {
        status_ = text;
        showStatus();
        return;
    }
    QWidget* widget = control(controlId);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(toQString(text));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(toQString(text));
    }
}

void QtDialogHost::showControl(int controlId, bool visible) {
    QWidget* widget = control(controlId);
    // An id without a widget leaves shown_ unchanged.
    if (widget == nullptr) return;
    shown_[controlId] = visible;
    widget->setVisible(visible);
}

void QtDialogHost::setControlBold(int controlId) {
    QWidget* widget = control(controlId);
    if (widget == nullptr) return;
    QFont bold = widget->font();
    bold.setWeight(QFont::Bold);
    widget->setFont(bold);
}

void QtDialogHost::setProgressRange(int controlId, int low, int high) {
    if (auto* bar = qobject_cast<QProgressBar*>(control(controlId))) {
        // The value is clamped before the range is set. For example, value 50 on a new range of 0
        // to 20 becomes 20, and a high below low collapses the range to low..low.
        const int value = std::clamp(bar->value(), low, std::max(low, high));
        bar->setRange(low, std::max(low, high));
        bar->setValue(value);
    }
}

void QtDialogHost::setProgressStep(int /*controlId*/, int /*step*/) {}

void QtDialogHost::setProgressPos(int controlId, int pos) {
    if (auto* bar = qobject_cast<QProgressBar*>(control(controlId))) {
        // A position outside the range is clamped: 150 on 0..100 shows 100.
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
    }
}

void QtDialogHost::addListLine(int controlId, const std::string& line) {
    if (auto* list = qobject_cast<QListWidget*>(control(controlId))) {
        list->addItem(toQString(line));
        // Every line is sized again on each addition, so the work grows with the length of the
        // list.
        applyListExtent(list);
    }
}

void QtDialogHost::setListHorizontalExtent(int controlId, int pixels) {
    // A negative extent counts as 0. The extent is stored even when the id names no list, and
    // later additions to any list use it.
    listExtent_ = std::max(0, pixels);
    if (auto* list = qobject_cast<QListWidget*>(control(controlId))) applyListExtent(list);
}

void QtDialogHost::applyListExtent(QListWidget* list) {
    // Every line is as wide as the extent, so the list scrolls sideways that far.
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        // Each line is as wide as the larger of the extent and its text plus 8 pixels: with extent
        // 300, a 120 px text gets 300 and a 400 px text gets 408.
        const int textWidth = metrics.horizontalAdvance(item->text()) + 8;
        item->setSizeHint(QSize(std::max(listExtent_, textWidth), metrics.height() + 2));
    }
}

void QtDialogHost::endDialog(int result) {
    // ended_ makes finished() true before finish runs, so timer, message and input callbacks
    // queued behind it are dropped.
    ended_ = true;
    finish(result);
}

void QtDialogHost::postQuitMessage(int exitCode) {
    quitPosted_ = true;
    finish(exitCode);
}

// ---- keys, close box, painting ----

void QtDialogHost::keyPressEvent(QKeyEvent* event) {
    // Before a dialog is attached or after the end, keys are swallowed and not passed to QDialog.
    if (!hasDialog() || finished()) return;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            input([](CDialogEx& dialog) { dialog.OnOK(); });
            return;
        case Qt::Key_Escape:
            input([](CDialogEx& dialog) { dialog.OnCancel(); });
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void QtDialogHost::closeEvent(QCloseEvent* event) {
    // After finish, or with no dialog attached, the window closes normally.
    if (closing_ || !hasDialog()) {
        event->accept();
        return;
    }
    // The dialog decides; it ends the window through EndDialog when it agrees.
    event->ignore();
    input([](CDialogEx& dialog) { dialog.OnClose(); });
}

void QtDialogHost::accept() {
    // Until closing, QDialog's accept and reject paths are routed to the dialog's OnOK and
    // OnCancel, which decide whether the window ends.
    if (closing_ || !hasDialog()) return QDialog::accept();
    input([](CDialogEx& dialog) { dialog.OnOK(); });
}

void QtDialogHost::reject() {
    if (closing_ || !hasDialog()) return QDialog::reject();
    input([](CDialogEx& dialog) { dialog.OnCancel(); });
}

void QtDialogHost::paintEvent(QPaintEvent* event) {
    if (!isMinimized()) return QDialog::paintEvent(event);
    // Minimised: the application icon, centred.
    QPainter painter(this);
    // The icon is at most 32 pixels and no larger than the window: a 20 by 40 window gets a 20 px
    // icon, centred.
    const int size = std::min({width(), height(), 32});
    const QPixmap pixmap = icon_.pixmap(size, size);
    painter.drawPixmap((width() - pixmap.width()) / 2, (height() - pixmap.height()) / 2, pixmap);
}

}  // namespace r88app
