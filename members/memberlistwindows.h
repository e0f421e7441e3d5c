#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace ui { class DataGrid; }

namespace core { class TDM1; }

namespace members {

// The birthday list's statement: members whose "m-d" birthday text is that
// of `today` or of one of the next `days` - 1 days.
QString birthdayStatement(const QDate &today, int days);

// The member list: every member, or those with more points than a
// threshold; printed as the roster and exported.
class Tquanbuhuiyuan : public QWidget {
    Q_OBJECT
public:
    explicit Tquanbuhuiyuan(core::TDM1 &dm, QWidget *parent = nullptr);
    ui::DataGrid *grid() const { return m_grid; }

    void showAll();
    void threshold();

private:
    core::TDM1 &m_dm;
    ui::DataGrid *m_grid;
    QLineEdit *m_threshold; // Edit1
};

// Members whose birthday falls in the next three (or five) days.
class Tshengri : public QWidget {
    Q_OBJECT
public:
    explicit Tshengri(core::TDM1 &dm, QWidget *parent = nullptr);
    ui::DataGrid *grid() const { return m_grid; }

    // Today and the next `days` - 1 days, by the "m-d" birthday text.
    void list(int days);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    core::TDM1 &m_dm;
    ui::DataGrid *m_grid;
    QCheckBox *m_remind; // CheckBox1
};

} // namespace members
