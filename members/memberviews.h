#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace ui { class DataGrid; }

namespace members {

// The birthday list's statement: members whose "m-d" birthday text is that
// of `today` or of one of the next `days` - 1 days.
QString birthdayStatement(const QDate &today, int days);

// The member list: every member, or those with more points than a
// threshold; printed as the roster and exported.
class Tquanbuhuiyuan : public QWidget {
    Q_OBJECT
public:
    explicit Tquanbuhuiyuan(QWidget *parent = nullptr);
    ui::DataGrid *grid() const { return m_grid; }

    void showAll();
    void threshold();

private:
    ui::DataGrid *m_grid;
    QLineEdit *m_threshold; // Edit1
};

// Members whose birthday falls in the next three (or five) days.
class Tshengri : public QWidget {
    Q_OBJECT
public:
    explicit Tshengri(QWidget *parent = nullptr);
    ui::DataGrid *grid() const { return m_grid; }

    // Today and the next `days` - 1 days, by the "m-d" birthday text.
    void list(int days);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ui::DataGrid *m_grid;
    QCheckBox *m_remind; // CheckBox1
};

} // namespace members
