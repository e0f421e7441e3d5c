#pragma once

#include <QDateTime>
#include <QDialog>
#include <QTimer>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {

class TMAIN;

// The login: operator number, name, password. A successful login records
// the operator and enables the commands the operator's flags allow.
class Tloginform : public QDialog {
    Q_OBJECT
public:
    explicit Tloginform(TMAIN *main);

    int wrongPasswords() const { return m_wrong; }
    // The administrator logged in with an empty password: the main window
    // reminds them to set one.
    bool adminWithoutPassword() const { return m_adminWithoutPassword; }

    // The time the waits after wrong passwords are counted in; a test sets
    // its own. Takes effect at once.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);

    // Case of A to Z ignored, everything else equal, same length.
    static bool passwordMatches(const QString &typed, const QString &stored);
    static QString adminReminderText();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadOperators();
    void lookUpName();
    void onFocusChanged(QWidget *old, QWidget *now);
    int selectedIndex() const;
    void logIn();
    // Reads the chosen operator's failed logins and shows the wait they call for.
    void readWait();
    // Shows what is left of the wait: the countdown, the button disabled.
    // False when there is nothing left to wait.
    bool showWait();

    TMAIN *m_main;
    QComboBox *m_operator;
    QLineEdit *m_name;
    QLineEdit *m_password;
    QPushButton *m_enter;
    QPushButton *m_exit;
    QLabel *m_waitNote;
    QTimer m_waitTimer;
    Clock m_clock;
    QDateTime m_waitUntil; // invalid: no wait
    int m_wrong = 0;
    bool m_adminWithoutPassword = false;
};

} // namespace shell
