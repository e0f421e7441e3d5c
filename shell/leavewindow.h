#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace shell {

// The temporary lock: confirmed with the password typed at login, then
// locked until that password is typed again. Nothing closes it while locked.
class Tguaqi : public QDialog {
    Q_OBJECT
public:
    explicit Tguaqi(QWidget *parent = nullptr);

    bool isLocked() const { return m_locked; }
    void reject() override; // Escape: a cancel while confirming, nothing while locked

signals:
    void locked(); // the password confirmed: the counter is left

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void leave();
    void wake();
    bool passwordMatches();

    QGroupBox *m_group;
    QLineEdit *m_password; // Edit1
    QPushButton *m_leave;  // BitBtn1
    QPushButton *m_wake;   // BitBtn3
    QPushButton *m_cancel; // BitBtn2
    bool m_locked = false;
};

} // namespace shell
