#pragma once

#include "guide/helpwindow.h"
#include "widgets/opener.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolButton;

namespace ui { class Marquee; }


namespace core { class TDM1; }

namespace shell {

// The main window: menu, toolbar, status bar, the background with the store
// name, and the child windows. Opens windows; owns no business rules.
class TMAIN : public QMainWindow, public ui::Opener {
    Q_OBJECT
public:
    explicit TMAIN(core::TDM1 &dm, QWidget *parent = nullptr);
    ~TMAIN() override;

    // Creation steps: settings, caption, background, connection, login.
    // Returns false when the program must end (no connection, no login).
    bool startUp();
    // The data module the program runs on.
    core::TDM1 &dataModule() const { return m_dm; }

    // Brings forward an open child window with exactly this caption.
    bool ShowChildWindow(const QString &title);

    // A window class opened by a menu entry under a title. Entries whose
    // window is not registered open nothing.
    using WindowFactory = std::function<QWidget *(TMAIN *)>;
    void registerWindow(const QString &entry, const QString &title, WindowFactory factory);
    // Under the entry's own window title from the main window's table.
    void registerWindow(const QString &entry, WindowFactory factory);
    QString entryTitle(const QString &entry) const;
    // Opens (or brings forward) a child window under `title`.
    QWidget *openChild(const QString &title, const WindowFactory &factory);

    // Window classes by name, for windows that open other windows (a
    // history under a caption of its own). An unregistered class opens nothing.
    void registerClass(const QString &className, WindowFactory factory);
    QWidget *openClass(const QString &className, const QString &title);
    QWidget *openWindow(const QString &className, const QString &title) override { return openClass(className, title); }
    static TMAIN *instance(); // the main window of the run

    QAction *entry(const QString &name) const; // N2 ... N46
    QToolButton *toolButton(const QString &name) const;
    QMdiArea *mdiArea() const { return m_mdi; }

    // Used by the login.
    void setOperatorText(const QString &text);
    void disableGovernedCommands();
    void enableFlag(int flag);
    static const QList<QPair<int, QString>> &flagEntries();  // flag -> menu entry
    static const QList<QPair<int, QString>> &flagButtons();  // flag -> toolbar button

    bool reminderFlag() const { return m_reminder; }
    // With the reminder setting on, the start opens `entryName` after the
    // birthdays when `due` says there is something to see.
    void addStartReminder(const QString &entryName, std::function<bool()> due);
    QString backgroundPath() const { return m_backgroundPath; }
    QString backupDefaultName() const { return m_backupDefaultName; }
    QLabel *titleLabel() const { return m_label1; }
    // The caption and the large title label, redrawn at once.
    void showStoreName(const QString &caption, const QString &storeName);

    // What the background shows below the titles when the store settings
    // ask for it (the day at a glance): made on `parent` when shown.
    using BackgroundFactory = std::function<QWidget *(QWidget *parent)>;
    void setStartPage(BackgroundFactory make);
    // Shows or removes it at once; shown at start after the login when the
    // setting is on.
    void showStartPage(bool on);
    QWidget *startPage() const { return m_startPage; }

    // Ends the program without the exit question and backup (after a restore).
    void quitWithoutQuestion();

    // Manual backup to a file the operator names (entry "数据备份").
    void manualBackup();

protected:
public:
    // The guide at `page` (the contents when empty) in its window; a clear
    // message when the guide is not there.
    void showHelp(const QString &page = {});
    guide::HelpWindow *helpWindow() const { return m_help; }
    // The guide's page of whatever is in front: a dialog, the current child
    // window, else the main window's own.
    QString helpPageInFront() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    core::TDM1 &m_dm;
    ui::Opener *m_previousOpener = nullptr;
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void buildBackground();
    void centreTitles();
    void onTimer1();
    void onTimer2();
    void showAbout();
    void triggerEntry(const QString &name);
    void showHiddenCommands();

    QMdiArea *m_mdi = nullptr;
    QLabel *m_image = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_statusPane = nullptr;
    ui::Marquee *m_marquee = nullptr;
    QLabel *m_clock = nullptr;
    QTimer m_clockTimer;
    QTimer m_timer1;
    QTimer m_timer2;
    QHash<QString, QAction *> m_entries;
    QHash<QString, WindowFactory> m_classes;
    QHash<QString, QToolButton *> m_buttons;
    // Where each entry kept out of the menu would stand: its menu and the
    // action it would precede (nullptr: at the end).
    struct HiddenPlace {
        QMenu *menu;
        QAction *entry;
        QAction *before;
    };
    QList<HiddenPlace> m_hiddenPlaces;
    QList<QAction *> m_hiddenButtons; // toolbar holders of the hidden buttons
    bool m_reminder = true;
    QList<QPair<QString, std::function<bool()>>> m_startReminders;
    QString m_backgroundPath;
    BackgroundFactory m_makeStartPage;
    QPointer<QWidget> m_startPage;
    QPointer<guide::HelpWindow> m_help;
    QString m_backupDefaultName;
    bool m_shownOnce = false;
    bool m_noQuestion = false;
};

} // namespace shell
