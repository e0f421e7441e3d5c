#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace points { class MemberPanel; }

namespace cards {

// The verbal loss report and its cancel, on the member looked up or picked.
class Tkoutou : public QWidget {
    Q_OBJECT
public:
    explicit Tkoutou(QWidget *parent = nullptr);
    points::MemberPanel *panel() const { return m_panel; }
    void confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setReady(bool ready);

    points::MemberPanel *m_panel;
    QCheckBox *m_lostFlag;    // CheckBox1, shows the flag as read
    QRadioButton *m_report;   // 挂失
    QRadioButton *m_cancel;   // 取消挂失
    QPushButton *m_ok;        // BitBtn1
    bool m_shown = false;
};

// A new card number for the member looked up or picked, carrying its history.
class Tguashi : public QWidget {
    Q_OBJECT
public:
    explicit Tguashi(QWidget *parent = nullptr);
    points::MemberPanel *panel() const { return m_panel; }
    void confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setReady(bool ready);

    points::MemberPanel *m_panel;
    QLineEdit *m_newCard; // Edit12
    QPushButton *m_ok;    // BitBtn1
    bool m_shown = false;
};

} // namespace cards
