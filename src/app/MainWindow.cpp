/*
 * Builds the main window: a list view over the playlist model, seven CommandButtons laid out in
 * twips, and the loop check box inside a group box. The constructor then creates the playlist
 * commands, StartStop, the list menu, rendering, the sleep timer and the set and device menus, all
 * on one playlist and one Services. Button clicks, list keys, double-clicks, drags, drops and menu
 * requests all run their handlers through handle, which swallows platform::Abandoned. startUp
 * restores the appearance, loop option, volume and fades from the preferences. endProgram sets
 * closing_ once, unwinds nested waits, stops the players and quits; after that, openPaths and
 * later endProgram calls return at once.
 */
#include "app/MainWindow.h"

#include "app/ListMenu.h"
#include "app/DeviceMenu.h"
#include "app/SetMenu.h"
#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/Failure.h"
#include "platform/FileNames.h"
#include "platform/Shell.h"
#include "playback/RenderCommand.h"
#include "playback/SleepTimer.h"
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
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionHeader>
#include <QUrl>
#include <QTreeView>
#include <cmath>

namespace app {

namespace {

// The list's header, one piece across: past its one section it is drawn as
// an empty section, not left to the window's white (a block on a dark theme).
class ListHeader : public QHeaderView {
public:
    // Replaces the list's default header so that paintEvent can fill the strip to the right of the
    // last section.
    explicit ListHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QHeaderView::paintEvent(event);
        // end is the right edge of the last visible section, in viewport coordinates; with no
        // sections it is 0, and the whole header is painted as filler.
        const int end = count() ? sectionViewportPosition(logicalIndex(count() - 1)) +
                                      sectionSize(logicalIndex(count() - 1))
                                : 0;
        if (end >= viewport()->width())
            return;
        QPainter painter(viewport());
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = QRect(end, 0, viewport()->width() - end, viewport()->height());
        // A section index one past the real ones, drawn at the End position and with pressed,
        // checked and focus states cleared, so the filler never looks like a live section.
        option.section = count();
        option.position = QStyleOptionHeader::End;
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_HasFocus);
        style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
    }
};

} // namespace

using ui::arialBold;
using ui::twipsRect;
using PointerRule = ui::Window::PointerRule;

// The order of construction matters. playlist_ must exist before buildControls sets it as the
// model, and startStop_ before the position source can be used. listMenu_ must come before SetMenu
// and DeviceMenu, which add to its menu, and sleepTimer_ and render_ before SetMenu.
MainWindow::MainWindow(ui::Services &services, QWidget *parent)
    : Window(parent), services_(services), playlist_(std::make_unique<playlist::Playlist>())
{
    setObjectName(QStringLiteral("Form1"));
    // CustomizeWindowHint with no maximize hint gives a title bar with the system menu, minimize
    // and close, and no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The size is fixed at 8040 × 5385 twips converted to pixels; all the controls below are
    // placed in twips as well.
    setFixedSize(ui::twipsToPixels(8040), ui::twipsToPixels(5385));
    setFont(arialBold(9));
    ui::setBackColor(this, ui::kWhite);
    setAttribute(Qt::WA_QuitOnClose, true);
    ui::setWindowRole(this, QAccessible::Window);
    buildControls();

    playlistCommands_ = std::make_unique<playlist::PlaylistCommands>(*this, *playlist_);
    startStop_ = std::make_unique<playback::StartStop>(*this, *playlist_);
    // The lambda reads startStop_ when it is called, so each row's position comes from StartStop's
    // player states.
    playlist_->setPositionSource([this](int row) { return startStop_->playerStates().positionOf(row); });
    listMenu_ = new ListMenu(*this);
    render_ = std::make_unique<playback::RenderCommand>(*this, *playlist_);
    sleepTimer_ = new playback::SleepTimer(*this, *startStop_, this);
    // The timer ends with a Stop that fades out over its last seconds,
    // whatever fade-out the user gave Stop itself.
    sleepTimer_->setFadeOutAndStop([this](double fade) {
        // A timer that runs out while nothing is playing does nothing.
        if (!startStop_->isStarted())
            return;
        services_.players.setFades(settings::prefs::fadeIn().value(), fade);
        // Because handle swallows Abandoned, the line after it still runs, and the stored fades
        // are put back on the players even if the Stop is cut short.
        handle([this] { startStop_->startOrStop(); });
        // The restored fades are the stored preferences, so Stop pressed later fades out as the
        // user set it, not over the timer's length.
        services_.players.setFades(settings::prefs::fadeIn().value(), settings::prefs::fadeOut().value());
    });
    connect(sleepTimer_, &playback::SleepTimer::remainingChanged, this,
            [this] { commandButton(Command::StartOrStop)->setNote(sleepTimer_->note()); });
    setMenu_ = new SetMenu(*this, *listMenu_->menu(), *sleepTimer_, *render_);
    deviceMenu_ = new DeviceMenu(*this, *listMenu_->menu());
    splash_ = std::make_unique<startscreen::Splash>(services_);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    playlistView_ = new QTreeView(this);
    playlistView_->setObjectName(QStringLiteral("ListView1"));
    playlistView_->setGeometry(twipsRect(120, 120, 7800, 2295));
    playlistView_->setFont(arialBold(9));
    playlistView_->setToolTip(tr("Drag and drop files here. Double-click item to remove it. Move bar to "
                              "right and out of window to reveal full names."));
    playlistView_->setModel(playlist_.get());
    playlistView_->setRootIsDecorated(false);
    playlistView_->setUniformRowHeights(true);
    playlistView_->setItemsExpandable(false);
    playlistView_->setSortingEnabled(false);
    // Several rows at once for the list's menu; Delete still removes one.
    playlistView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No edit triggers keeps double-click free for the removal handler that eventFilter runs.
    playlistView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Names are not elided; per the tooltip, the user drags the header's bar to see the rest of a
    // long name.
    playlistView_->setTextElideMode(Qt::ElideNone);
    playlistView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    playlistView_->setHeader(new ListHeader(playlistView_));
    // Without stretching, section 0 keeps the width that startUp gives it, and ListHeader paints
    // the rest of the header.
    playlistView_->header()->setStretchLastSection(false);
    playlistView_->header()->setSectionsClickable(false);
    playlistView_->setAcceptDrops(true);
    playlistView_->viewport()->setAcceptDrops(true);
    playlistView_->setDragDropMode(QAbstractItemView::DropOnly);
    playlistView_->setAccessibleName(tr("Playlist"));
    playlist::showEntryStates(*playlistView_);
    // Screen readers are not told an item view's tooltip.
    playlistView_->setAccessibleDescription(playlistView_->toolTip());
    // Key presses and context-menu requests reach the view itself, while mouse, drag and drop
    // events reach its viewport, so eventFilter watches both.
    playlistView_->installEventFilter(this);
    playlistView_->viewport()->installEventFilter(this);

    struct ButtonDesign {
        Command command;
        const char *caption;
        int left, top, width;
    };
    // In tab order.
    const ButtonDesign designs[] = {
        {Command::AddFiles, QT_TR_NOOP("Add MP3 File(s)"), 120, 2510, 3840},
        {Command::ImportFolder, QT_TR_NOOP("Add All MP3 Files(s) In Folder"), 4080, 2510, 3840},
        {Command::StartOrStop, QT_TR_NOOP("Start Playing"), 120, 4875, 7800},
        {Command::ClearList, QT_TR_NOOP("Clear List"), 120, 3020, 3840},
        {Command::AddSamples, QT_TR_NOOP("Load Sample/Example Files"), 4080, 3020, 3840},
        {Command::DelayDialog, QT_TR_NOOP("Add Delay Between Each Play"), 120, 3530, 3840},
        {Command::Help, QT_TR_NOOP("Help"), 4080, 3530, 3840},
    };
    // The tab chain runs from the list view through the buttons in array order and ends at the
    // loop box.
    QWidget *previous = playlistView_;
    for (const auto &d : designs) {
        auto *button = new ui::CommandButton(tr(d.caption), this);
        // Each button's object name and its slot in buttons_ come from its Command value, so
        // commandButton(command) finds the button built here.
        button->setObjectName(QStringLiteral("PushButton%1").arg(static_cast<int>(d.command)));
        button->setGeometry(twipsRect(d.left, d.top, d.width, 405));
        button->setFont(arialBold(11.25));
        button->setAutoDefault(false);
        buttons_[static_cast<int>(d.command)] = button;
        setTabOrder(previous, button);
        previous = button;
        watchPointer(button, d.command == Command::StartOrStop ? PointerRule::HandAlways : PointerRule::HandUnlessBusy);
    }

    // Keys for the commands used most; each button's tooltip names its key.
    commandButton(Command::AddFiles)->setKey(QKeySequence(Qt::CTRL | Qt::Key_O));
    commandButton(Command::ImportFolder)->setKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    commandButton(Command::StartOrStop)->setKey(QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Ctrl+Enter on the keypad is a different key from Ctrl+Return, so a separate window-wide
    // shortcut clicks the start button; animateClick emits clicked and runs the same handler.
    auto *keypadStart = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(keypadStart, &QShortcut::activated, commandButton(Command::StartOrStop), &QAbstractButton::animateClick);
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // Ctrl+Q goes through close and so through closeEvent and endProgram, like the title bar's
    // close button.
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    loopGroup_ = new QGroupBox(tr("Loop Option"), this);
    loopGroup_->setObjectName(QStringLiteral("Frame1"));
    loopGroup_->setGeometry(twipsRect(120, 4020, 7815, 735));
    ui::setBackColor(loopGroup_, ui::kWhite);

    loopBox_ = new QCheckBox(tr("Loop (Play files continuously)"), loopGroup_);
    loopBox_->setObjectName(QStringLiteral("Check1"));
    loopBox_->setGeometry(twipsRect(240, 300, 7335, 285));
    ui::setBackColor(loopBox_, ui::kWhite);
    setTabOrder(previous, loopBox_);

    watchPointer(this, PointerRule::DefaultUnlessBusy);
    watchPointer(playlistView_, PointerRule::DefaultUnlessBusy);
    watchPointer(playlistView_->viewport(), PointerRule::DefaultUnlessBusy);
    watchPointer(loopGroup_, PointerRule::DefaultUnlessBusy);

    connect(commandButton(Command::AddFiles), &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->addFiles(); }); });
    connect(commandButton(Command::StartOrStop), &QPushButton::clicked, this, [this] { handle([this] { startStop_->startOrStop(); }); });
    connect(commandButton(Command::ImportFolder), &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->importFolder(); }); });
    connect(commandButton(Command::DelayDialog), &QPushButton::clicked, this, [this] { handle([this] { startStop_->openDelayDialog(); }); });
    connect(commandButton(Command::Help), &QPushButton::clicked, this, [this] { handle([this] { showHelp(); }); });
    connect(commandButton(Command::ClearList), &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->clearList(); }); });
    connect(commandButton(Command::AddSamples), &QPushButton::clicked, this, [this] { handle([this] { playlistCommands_->addSamples(); }); });

    // Every change of the loop option is stored at once, also the one that
    // restoring it at start-up makes. A store that cannot be written is
    // reported like any failing statement, and the program goes on.
    connect(loopBox_, &QCheckBox::stateChanged, this, [this] {
        handle([this] {
            ui::ErrorTrap trap(services_.dialogs, ui::proc::loopOption);
            trap.run(100, [&] { settings::prefs::loopOption().setValue(loopOption()); });
        });
    });
}

QPushButton *MainWindow::button(Command command) const { return commandButton(command); }

int MainWindow::playlistCount() const { return playlist_->count(); }

QString MainWindow::playlistItem(int position) const { return playlist_->item(position); }

QItemSelectionModel *MainWindow::listSelection() const { return playlistView_->selectionModel(); }

QString MainWindow::startButtonCaption() const { return commandButton(Command::StartOrStop)->text(); }

void MainWindow::setStartButtonCaption(const QString &caption) { commandButton(Command::StartOrStop)->setCaption(caption); }

// Maps the check box to 0 unchecked, 1 checked or 2 partially checked, the values setLoopOption
// accepts.
int MainWindow::loopOption() const
{
    switch (loopBox_->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

void MainWindow::setLoopOption(int value)
{
    // Anything outside 0 to 2, such as a damaged stored preference, throws Failure; during startUp
    // this escapes from startUp.
    if (value < 0 || value > 2)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Invalid property value"));
    // The box is tristate only while it holds 2, so the user's clicks switch between just two
    // states unless 2 was restored.
    loopBox_->setTristate(value == 2);
    // setCheckState emits stateChanged when the state changes, so its handler writes the value
    // straight back to the preferences.
    loopBox_->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Only Abandoned is swallowed; any other exception leaves handle.
template <typename F> void MainWindow::handle(F &&handler)
{
    try {
        handler();
    } catch (const platform::Abandoned &) {
        // The program is closing; the handler has been left half-way on purpose.
    }
}

void MainWindow::startUp()
{
    ui::applyAppearance(this, services_.programFolder, skin_);
    // Centred after applyAppearance, so the centring uses the window as it has just been styled.
    ui::centreOnScreen(this);
    setWindowTitle(ui::kProductName);
    setWindowIcon(ui::applicationIcon());
    ui::loadHandPointer(this, services_.programFolder);
    maybeOpenHomePage();
    splash_->showWhileStarting();

    playlist_->setColumnHeader(tr("MP3 File(s)"));
    // 7000 twips is less than the view's 7800, so the filler strip shows to the right of the only
    // column.
    playlistView_->header()->resizeSection(0, ui::twipsToPixels(7000));

    setLoopOption(settings::prefs::loopOption().value());
    services_.players.setVolume(settings::prefs::volume().value());
    // Set in the desktop's mixer: kept and told like one set here.
    services_.players.setVolumeListener([this](double volume) {
        try {
            settings::prefs::volume().setValue(volume);
        } catch (const platform::Failure &) {
        }
        emit volumeChanged(volume);
    });
    services_.players.setFades(settings::prefs::fadeIn().value(), settings::prefs::fadeOut().value());
}

double MainWindow::volume() const { return services_.players.volume(); }

// The volume is read back after it is set, so what is stored and emitted is what the players hold.
// Stepping up at 1.0 leaves it at 1.0, and nothing is stored or emitted.
void MainWindow::setVolume(double volume)
{
    const double before = services_.players.volume();
    services_.players.setVolume(volume);
    const double now = services_.players.volume();
    if (now == before)
        return;
    // A store that cannot be written costs only the next run's volume.
    try {
        settings::prefs::volume().setValue(now);
    } catch (const platform::Failure &) {
    }
    emit volumeChanged(now);
}

void MainWindow::setFades(double fadeInSeconds, double fadeOutSeconds)
{
    // The players take the new fades even if storing them fails; if the fade-in cannot be stored,
    // the fade-out is not attempted.
    services_.players.setFades(fadeInSeconds, fadeOutSeconds);
    try {
        settings::prefs::fadeIn().setValue(fadeInSeconds);
        settings::prefs::fadeOut().setValue(fadeOutSeconds);
    } catch (const platform::Failure &) {
    }
}

void MainWindow::openListMenu(QObject *watched, const QContextMenuEvent &event)
{
    if (event.reason() == QContextMenuEvent::Mouse) {
        // A row under the pointer: its menu (the press has selected it).
        // Elsewhere: the list's own entries only.
        const QPoint at = watched == playlistView_ ? playlistView_->viewport()->mapFrom(playlistView_, event.pos()) : event.pos();
        listMenu_->popup(event.globalPos(), playlistView_->indexAt(at).isValid());
        return;
    }
    // A menu asked for by the keyboard, or in any way other than the mouse, opens under the
    // current row.
    listMenu_->popupAtCurrentRow();
}

void MainWindow::maybeOpenHomePage()
{
    // With no random source, r is 0 and n is 1, so the page never opens. A value from 0.06 up to
    // but not including 0.07 gives floor(6.x) + 1 = 7, and the page opens.
    const double r = services_.random ? services_.random() : 0.0;
    const int n = static_cast<int>(std::floor(r * 100.0)) + 1;
    if (n == 7)
        services_.shell.openWebAddress(kHomePage); // no browser: nothing happens
}

void MainWindow::showHelp()
{
    ui::ErrorTrap trap(services_.dialogs, ui::proc::showHelp);
    trap.run(100, [&] {
        services_.dialogs.messageBox(tr("Questions? Please contact Team Tavenrook at ") + kContactPage,
                                     platform::MessageStyle{}, ui::kProductName);
    });
}

void MainWindow::openPaths(const QStringList &paths)
{
    if (closing_)
        return;
    // Wrapping the paths as file URLs in mime data lets dropPaths treat them exactly like a drop
    // on the list.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << platform::urlOfLocalPath(path);
    data.setUrls(urls);
    handle([&] { playlistCommands_->dropPaths(data); });
}

void MainWindow::endProgram()
{
    if (closing_)
        return;
    // closing_ is set before anything else, so a close, an openPaths or another endProgram made
    // during the shutdown returns at once.
    closing_ = true;
    // Waits and scans that are running nested inside a handler unwind;
    // every player stops at once; other windows go with this one.
    services_.loop.beginClosing();
    startStop_->closeAll();
    services_.players.shutdown();
    splash_->close();
    hide();
    QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    endProgram();
    // The close is always accepted; endProgram has already quit the application.
    event->accept();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (playlistView_ && (watched == playlistView_ || watched == playlistView_->viewport())) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (watched == playlistView_) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                // The key press is not consumed, so after the playlist commands have seen it the
                // view still handles it normally.
                handle([&] { playlistCommands_->keyDown(key); });
            }
            break;
        case QEvent::ContextMenu:
            openListMenu(watched, *static_cast<QContextMenuEvent *>(event));
            // Consumed from both the view and its viewport, so the view's own context-menu
            // handling never runs.
            return true;
        case QEvent::MouseButtonDblClick:
            if (watched == playlistView_->viewport()) {
                // The first press of the double-click has selected the row already.
                handle([&] { playlistCommands_->doubleClick(); });
                return true;
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (watched == playlistView_->viewport()) {
                auto *drag = static_cast<QDragMoveEvent *>(event);
                int effect = static_cast<int>(drag->proposedAction());
                handle([&] { playlistCommands_->dragOver(*drag->mimeData(), effect); });
                // If effect is 0 after dragOver, the drag is refused; otherwise the proposed
                // action is accepted.
                if (effect == 0) {
                    drag->ignore();
                } else {
                    drag->acceptProposedAction();
                }
                return true;
            }
            break;
        case QEvent::Drop:
            if (watched == playlistView_->viewport()) {
                auto *drop = static_cast<QDropEvent *>(event);
                // The drop is accepted before the paths are added, and returning true keeps
                // QTreeView's own drop handling from running on the model.
                drop->acceptProposedAction();
                handle([&] { playlistCommands_->dropPaths(*drop->mimeData()); });
                return true;
            }
            break;
        default: break;
        }
    }
    return Window::eventFilter(watched, event);
}

} // namespace app
