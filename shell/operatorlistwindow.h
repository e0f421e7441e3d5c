#pragma once

#include <QWidget>

class QTableWidget;

namespace core { class TDM1; }

namespace shell {

class FlagBoxes;
class Txiugaicaozuoyuan;

// The operators by number and name, with the flags of the chosen one.
class Tcaozuorenyuan : public QWidget {
    Q_OBJECT
public:
    // `changeWindow` is the one change window of the program.
    Tcaozuorenyuan(core::TDM1 &dm, Txiugaicaozuoyuan *changeWindow, QWidget *parent = nullptr);

    void reload(bool onActivation = false);
    void reloadOnActivation();
    void showFlags();
    void add();
    void change();
    void remove();

protected:
    void showEvent(QShowEvent *e) override;

private:
    QString cell(int column) const;

    core::TDM1 &m_dm;
    Txiugaicaozuoyuan *m_change;
    QTableWidget *m_list;
    FlagBoxes *m_flags;
};

} // namespace shell
