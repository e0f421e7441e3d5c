#pragma once

#include "points/posting.h"

#include <QString>
#include <QWidget>

class QBoxLayout;
class QLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ui { class PickList; }

namespace points {

// The four windows that change a member's points share the member card
// panel and the member search panel; they differ in the details below.
// The member query shows the same panel and changes nothing; the loss
// report and the card replacement show a card flagged lost instead of
// refusing it.
enum class PointWindow { Purchase, Return, Redeem, OtherCredit, Query, LossReport, Replacement };

// The member as loaded by the last successful lookup or pick. A posting
// addresses this member, whatever has been typed into the boxes since.
struct LoadedMember {
    QString card;
    QString name;
    QString category;
    QString referrerCard;
    QString referrerName;
    QString points;
    bool lost = false; // the verbal loss flag as read
};

// The member card panel with its search boxes and member list.
class MemberPanel : public QWidget {
    Q_OBJECT
public:
    MemberPanel(PointWindow kind, QWidget *parent);

    PointWindow kind() const { return m_kind; }
    bool hasMember() const { return !m_member.card.isEmpty(); }
    const LoadedMember &member() const { return m_member; }
    QString rememberedCard() const { return m_remembered; }

    // Runs the card lookup on the text of the card box (Enter in it).
    void lookUp();
    // Runs the pick of the member list's current row (double click).
    void pick();
    // Runs one of the four searches: 0 name, 1 postcode, 2 fixed phone, 3 mobile.
    void search(int which);

    // Posts `p` for the member loaded in one transaction, its card and name,
    // the operator logged in and the time filled in first. False, its box shown, when nothing
    // was written.
    bool post(PointPosting &p, PostingResult *result);

    // Empties the card box, the member boxes and every panel label.
    void fullClear();
    // Shows the member's points as stored now.
    void showPoints(const QString &points);

    QLineEdit *cardEdit() const { return m_card; }
    QLineEdit *discountEdit() const { return m_discount; } // purchase and return only
    QGroupBox *memberList() const;
    QTableView *memberGrid() const;

signals:
    // A member was loaded: by the card lookup (focus to move on) or a pick.
    void memberLoaded(bool byLookup);
    // The panel was cleared (a search or a full clear): entry boxes go empty.
    void cleared(bool forSearch);
    // The card box was typed into after a lookup: the member shown is no
    // longer the one in the box.
    void cardEdited();

private:
    void load(const QString &card, bool byLookup);
    void clearLabels();
    void openHistory(const QString &className, const QString &title);
    void addDetailButton(QGridLayout *grid);

    PointWindow m_kind;
    LoadedMember m_member;
    QString m_remembered;

    QLineEdit *m_card;
    QLineEdit *m_name;
    QLineEdit *m_postcode;
    QLineEdit *m_phone;
    QLineEdit *m_mobile;
    QLineEdit *m_discount = nullptr;
    QLabel *m_category;
    QLabel *m_sex;
    QLabel *m_birthday;
    QLabel *m_address;
    QLabel *m_points;
    QLabel *m_startDate;
    QLabel *m_count = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_referrerCard = nullptr;
    QLabel *m_referrerName = nullptr;
    QPushButton *m_searchButtons[4];
    ui::PickList *m_listBox;
};

// The "单据编号：" caption and the number after a stretch of `into`; the
// label that shows the number.
QLabel *ledgerNumberLabel(QWidget *parent, QBoxLayout *into, bool shown);

// A window built around the member panel: when it first shows, the card
// box takes the focus.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    MemberPanel *panel() const { return m_panel; }

protected:
    PanelWindow(PointWindow kind, QWidget *parent);
    void showEvent(QShowEvent *event) override;
    // Once, at the first show, after the card box took the focus.
    virtual void firstShown() {}
    // `heading` over the panel, a stretch and `bottom`: the windows whose
    // whole business is one member.
    void layOutAround(QWidget *heading, QLayout *bottom);

    MemberPanel *m_panel;

private:
    bool m_shown = false;
};

// What the point windows share besides: the next ledger number, read at the
// first show and whenever the window comes to the front.
class PointWindowBase : public PanelWindow {
    Q_OBJECT
public:
    QString shownLedgerNumber() const;

protected:
    PointWindowBase(PointWindow kind, QWidget *parent);
    void firstShown() override;
    void showNextLedgerNumber();
    // `top` over the member panel, over the lines beside their pick list,
    // over `bottom`.
    void layOut(QLayout *top, QWidget *lines, QWidget *pickList, QLayout *bottom);

    QLabel *m_ledgerNumber = nullptr; // Label22, made by ledgerNumberLabel
};

} // namespace points
