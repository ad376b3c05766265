/*
 * Builds the main window and routes its events into the playlist commands and start/stop logic.
 * The constructor lays out the fixed-size window from twips, creates the list view on the Playlist
 * model and the numbered buttons, and then makes the objects whose methods the button handlers
 * call. Form_Load runs afterwards to apply the appearance, show the splash and restore the loop
 * option. Every handler runs inside handle, which swallows only platform::Abandoned, so that
 * endProgram can unwind work that is waiting inside a handler. Key, double-click and drag-and-drop
 * events on the list reach the playlist commands through eventFilter.
 */
#include "app/Form1.h"

#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/Failure.h"
#include "platform/Shell.h"
#include "playback/StartStop.h"
#include "players/PlayerArray.h"
#include "playlist/EntryStateView.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistCommands.h"
#include "settings/Preferences.h"
#include "startscreen/Splash.h"
#include "ui/Appearance.h"
#include "ui/Accessibility.h"
#include "ui/Colors.h"
#include "ui/CommandButton.h"
#include "ui/ErrorReport.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QTreeView>
#include <cmath>

namespace app {

using ui::arialBold;
using ui::twipsRect;
using PointerRule = ui::Window::PointerRule;

// Turns a Qt key into the numeric code ListView1_KeyDown takes. Letters and digits pass through
// unchanged, because Qt's values for them equal their upper-case character codes (Qt::Key_A is
// 65). Any key not listed gives 0.
int windowsKeyCode(int qtKey)
{
    if (qtKey == Qt::Key_Delete)
        return 46;
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    default: return 0;
    }
}

Form1::Form1(ui::Services &services, QWidget *parent)
    : Window(parent), services_(services), playlist_(std::make_unique<playlist::Playlist>())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(ui::twipsToPixels(8040), ui::twipsToPixels(5385));
    setFont(arialBold(9));
    ui::setBackColor(this, ui::kWhite);
    setAttribute(Qt::WA_QuitOnClose, true);
    ui::setWindowRole(this, QAccessible::Window);
    buildControls();

    // These are made after buildControls, but that is enough: the lambdas connected there only
    // reach them when a button is clicked, which happens later.
    playlistCommands_ = std::make_unique<playlist::PlaylistCommands>(*this, *playlist_);
    startStop_ = std::make_unique<playback::StartStop>(*this, *playlist_);
    splash_ = std::make_unique<startscreen::Splash>(services_);
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    listView1_ = new QTreeView(this);
    listView1_->setObjectName(QStringLiteral("ListView1"));
    listView1_->setGeometry(twipsRect(120, 120, 7800, 2295));
    listView1_->setFont(arialBold(9));
    listView1_->setToolTip(tr("Drag and drop files here. Double-click item to remove it. Move bar to "
                              "right and out of window to reveal full names."));
    listView1_->setModel(playlist_.get());
    listView1_->setRootIsDecorated(false);
    listView1_->setUniformRowHeights(true);
    listView1_->setItemsExpandable(false);
    listView1_->setSortingEnabled(false);
    listView1_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView1_->setTextElideMode(Qt::ElideNone);
    listView1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listView1_->header()->setStretchLastSection(false);
    listView1_->header()->setSectionsClickable(false);
    listView1_->setAcceptDrops(true);
    listView1_->viewport()->setAcceptDrops(true);
    listView1_->setDragDropMode(QAbstractItemView::DropOnly);
    listView1_->setAccessibleName(tr("Playlist"));
    playlist::showEntryStates(*listView1_);
    // Screen readers are not told an item view's tooltip.
    listView1_->setAccessibleDescription(listView1_->toolTip());
    listView1_->installEventFilter(this);
    listView1_->viewport()->installEventFilter(this);

    // number is both the index into buttons_ and the suffix of the object name, so button 2 is
    // "PushButton2" and buttons_[2].
    struct ButtonDesign {
        int number;
        const char *caption;
        int left, top, width;
    };
    // In tab order.
    const ButtonDesign designs[] = {
        {1, QT_TR_NOOP("Add MP3 File(s)"), 120, 2510, 3840},
        {3, QT_TR_NOOP("Add All MP3 Files(s) In Folder"), 4080, 2510, 3840},
        {2, QT_TR_NOOP("Start Playing"), 120, 4875, 7800},
        {8, QT_TR_NOOP("Clear List"), 120, 3020, 3840},
        {9, QT_TR_NOOP("Load Sample/Example Files"), 4080, 3020, 3840},
        {4, QT_TR_NOOP("Add Delay Between Each Play"), 120, 3530, 3840},
        {5, QT_TR_NOOP("Help"), 4080, 3530, 3840},
    };
    // Each button is chained after the previous widget in tab order, starting from the list, so
    // Tab follows the order of designs and not the order of the numbers.
    QWidget *previous = listView1_;
    for (const auto &d : designs) {
        auto *button = new ui::CommandButton(tr(d.caption), this);
        button->setObjectName(QStringLiteral("PushButton%1").arg(d.number));
        button->setGeometry(twipsRect(d.left, d.top, d.width, 405));
        button->setFont(arialBold(11.25));
        button->setAutoDefault(false);
        buttons_[d.number] = button;
        setTabOrder(previous, button);
        previous = button;
        // Only the start button keeps the hand pointer while the program is busy, since it stays
        // usable then.
        watchPointer(button, d.number == 2 ? PointerRule::HandAlways : PointerRule::HandUnlessBusy);
    }

    // Keys for the commands used most; each button's tooltip names its key.
    buttons_[1]->setKey(QKeySequence(Qt::CTRL | Qt::Key_O));
    buttons_[3]->setKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    buttons_[2]->setKey(QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Ctrl+Enter on the keypad sends Qt::Key_Enter, not Key_Return, so it needs its own shortcut
    // to reach the start button.
    auto *keypadStart = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(keypadStart, &QShortcut::activated, buttons_[2], &QAbstractButton::animateClick);
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    frame1_ = new QGroupBox(tr("Loop Option"), this);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->setGeometry(twipsRect(120, 4020, 7815, 735));
    ui::setBackColor(frame1_, ui::kWhite);

    check1_ = new QCheckBox(tr("Loop (Play files continuously)"), frame1_);
    check1_->setObjectName(QStringLiteral("Check1"));
    check1_->setGeometry(twipsRect(240, 300, 7335, 285));
    ui::setBackColor(check1_, ui::kWhite);
    // The check box ends the tab chain after the last button.
    setTabOrder(previous, check1_);

    watchPointer(this, PointerRule::DefaultUnlessBusy);
    watchPointer(listView1_, PointerRule::DefaultUnlessBusy);
    watchPointer(listView1_->viewport(), PointerRule::DefaultUnlessBusy);
    watchPointer(frame1_, PointerRule::DefaultUnlessBusy);

    connect(buttons_[1], &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->PushButton1_Click(); }); });
    connect(buttons_[2], &QPushButton::clicked, this, [this] { handle([this] { startStop_->PushButton2_Click(); }); });
    connect(buttons_[3], &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->PushButton3_Click(); }); });
    connect(buttons_[4], &QPushButton::clicked, this, [this] { handle([this] { startStop_->PushButton4_Click(); }); });
    connect(buttons_[5], &QPushButton::clicked, this, [this] { handle([this] { PushButton5_Click(); }); });
    connect(buttons_[8], &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->PushButton8_Click(); }); });
    connect(buttons_[9], &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->PushButton9_Click(); }); });

    // Every change of the loop option is stored at once, also the one that
    // restoring it at start-up makes. A store that cannot be written is
    // reported like any failing statement, and the program goes on.
    connect(check1_, &QCheckBox::stateChanged, this, [this] {
        handle([this] {
            ui::ErrorTrap trap(services_.dialogs, ui::proc::Form1_Check1);
            trap.run(100, [&] { settings::prefs::loopOption().setValue(check1Value()); });
        });
    });
}

// Numbers outside 0..9 give nullptr instead of indexing past buttons_.
QPushButton *Form1::pushButton(int number) const
{
    if (number < 0 || number >= 10)
        return nullptr;
    return buttons_[number];
}

int Form1::playlistCount() const { return playlist_->count(); }

QString Form1::playlistItem(int position) const { return playlist_->item(position); }

QItemSelectionModel *Form1::listSelection() const { return listView1_->selectionModel(); }

QString Form1::startButtonCaption() const { return buttons_[2]->text(); }

void Form1::setStartButtonCaption(const QString &caption) { buttons_[2]->setCaption(caption); }

// The check state maps to 0 unchecked, 1 checked and 2 partly checked, the same range
// setCheck1Value takes.
int Form1::check1Value() const
{
    switch (check1_->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

void Form1::setCheck1Value(int value)
{
    // Any value outside 0..2 throws a platform::Failure.
    if (value < 0 || value > 2)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Invalid property value"));
    // The box is made tristate only for 2, so after 0 or 1 a user's clicks cycle between checked
    // and unchecked alone.
    check1_->setTristate(value == 2);
    check1_->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Exceptions other than platform::Abandoned pass on to the caller.
template <typename F> void Form1::handle(F &&handler)
{
    try {
        handler();
    } catch (const platform::Abandoned &) {
        // The program is closing; the handler has been left half-way on purpose.
    }
}

void Form1::Form_Load()
{
    // The steps run in order: appearance, centring, title and icon, and then the splash over the
    // finished window.
    ui::ApplyAppearance(this, services_.programFolder, skin_);
    ui::CenterForm(this);
    setWindowTitle(ui::kProductName);
    setWindowIcon(ui::applicationIcon());
    ui::loadHandPointer(this, services_.programFolder);
    OpenHomePageByChance();
    splash_->SplashShow();

    playlist_->setColumnHeader(tr("MP3 File(s)"));
    // The first column is sized after its header is set and is wider than it needs to be for the
    // header, so long names reach past the view and the horizontal scroll bar reveals them.
    listView1_->header()->resizeSection(0, ui::twipsToPixels(7000));

    setCheck1Value(settings::prefs::loopOption().value());
}

void Form1::OpenHomePageByChance()
{
    // With no random source r is 0, so n is 1 and the page never opens.
    const double r = services_.random ? services_.random() : 0.0;
    // floor(r*100)+1 turns r in [0, 1) into 1..100; for example r = 0.065 gives 6+1 = 7, so the
    // page opens only for r in [0.06, 0.07).
    const int n = static_cast<int>(std::floor(r * 100.0)) + 1;
    if (n == 7)
        services_.shell.openWebAddress(kHomePage); // no browser: nothing happens
}

void Form1::PushButton5_Click()
{
    ui::ErrorTrap trap(services_.dialogs, ui::proc::Form1_PushButton5);
    trap.run(100, [&] {
        services_.dialogs.messageBox(tr("Questions? Please contact Team Tavenrook at ") + kContactPage,
                                     platform::msg::OkOnly, ui::kProductName);
    });
}

// The paths are wrapped as file URLs in a QMimeData, so paths from the command line or a later
// launch go through the same handler as a drop onto the list.
void Form1::openPaths(const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    handle([&] { playlistCommands_->ListView1_OLEDragDrop(data); });
}

void Form1::endProgram()
{
    // closing_ makes a second call return at once. Ctrl+Q, the close button and quit can each
    // arrive, and closeEvent calls back here after an earlier call has already hidden the window.
    if (closing_)
        return;
    closing_ = true;
    // Waits and scans that are running nested inside a handler unwind;
    // every player stops at once; other windows go with this one.
    services_.loop.beginClosing();
    startStop_->closeAll();
    services_.players.shutdown();
    splash_->close();
    hide();
    // The order matters: the loop starts closing before the players are stopped and the windows
    // are hidden, and the event loop ends last.
    QApplication::quit();
}

void Form1::closeEvent(QCloseEvent *event)
{
    endProgram();
    event->accept();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (listView1_ && (watched == listView1_ || watched == listView1_->viewport())) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Key presses go to the view itself and not to its viewport. The modifier bits are
            // Shift 1, Ctrl 2 and Alt 4, so Ctrl+Shift gives 3.
            if (watched == listView1_) {
                auto *key = static_cast<QKeyEvent *>(event);
                const int shift = (key->modifiers() & Qt::ShiftModifier ? 1 : 0) |
                                  (key->modifiers() & Qt::ControlModifier ? 2 : 0) |
                                  (key->modifiers() & Qt::AltModifier ? 4 : 0);
                handle([&] { playlistCommands_->ListView1_KeyDown(windowsKeyCode(key->key()), shift); });
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (watched == listView1_->viewport()) {
                // The first press of the double-click has selected the row already.
                handle([&] { playlistCommands_->ListView1_DblClick(); });
                // Returning true stops the view from treating the double-click as its own.
                return true;
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (watched == listView1_->viewport()) {
                auto *drag = static_cast<QDragMoveEvent *>(event);
                // effect starts as the drag's proposed action. If it is 0 after the handler has
                // run, the drag is refused; any other value accepts the proposed action.
                int effect = static_cast<int>(drag->proposedAction());
                handle([&] { playlistCommands_->ListView1_OLEDragOver(*drag->mimeData(), effect); });
                if (effect == 0) {
                    drag->ignore();
                } else {
                    drag->acceptProposedAction();
                }
                return true;
            }
            break;
        case QEvent::Drop:
            if (watched == listView1_->viewport()) {
                auto *drop = static_cast<QDropEvent *>(event);
                // The drop is accepted before the handler runs, and returning true keeps the
                // view's own DropOnly handling from acting on the same data.
                drop->acceptProposedAction();
                handle([&] { playlistCommands_->ListView1_OLEDragDrop(*drop->mimeData()); });
                return true;
            }
            break;
        default: break;
        }
    }
    return Window::eventFilter(watched, event);
}

} // namespace app
