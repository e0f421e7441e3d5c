#pragma once

#include <QString>
#include <QWidget>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableView;

namespace core { class TDM1; }
namespace ui { class PickList; }

namespace members {

// How a window wants the member card panel: what it shows, how a card is
// checked, and its texts. The defaults are the member query's.
struct PanelOptions {
    // A card flagged lost is refused (its record offered); the loss report
    // and the replacement show it instead.
    bool refuseLost = true;
    // A pick from the member list is checked for a replaced card as well
    // (the card lookup always is).
    bool replacedCheckOnPick = false;
    // A replaced card picked from the list hides the list.
    bool hideListOnReplacedPick = false;
    // The postcode box searches the identity number, and the list shows it.
    bool searchIdNumber = false;
    // A pick shows the identity number in the postcode box.
    bool pickShowsIdNumber = false;

    bool statistics = true; // purchase count and total
    bool storedValue = true; // the card's stored-value balance
    bool referrer = false;  // the referrer's card and name
    bool detailButton = false; // "详细记录" of the member shown
    bool discount = false;     // the card's discount box
    bool discountShown = false;
    bool bluePrompt = false; // the card prompt in blue instead of red

    QString searchHint = QStringLiteral("输入信息后模糊查找！");
    QString listTitle = QStringLiteral("请双击选中的会员");
    QString replacedQuestion = QStringLiteral("此卡已经更换，不能使用,需要打开换卡记录吗？");
    QString replacedHistoryTitle = QStringLiteral("换卡历史记录");
    // The lost card's record as opened after a lookup; after a pick it is "挂失记录".
    QString lostHistoryTitleOnLookup = QStringLiteral("挂失记录");
};

// The member as loaded by the last successful lookup or pick. An action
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

// The member card panel with its search boxes and member list: it looks a
// card up, searches, picks and shows; it changes nothing.
class MemberPanel : public QWidget {
    Q_OBJECT
public:
    MemberPanel(core::TDM1 &dm, const PanelOptions &options, QWidget *parent);

    bool hasMember() const { return !m_member.card.isEmpty(); }
    const LoadedMember &member() const { return m_member; }
    QString rememberedCard() const { return m_remembered; }

    // Runs the card lookup on the text of the card box (Enter in it).
    void lookUp();
    // Runs the pick of the member list's current row (double click).
    void pick();
    // Runs one of the four searches: 0 name, 1 postcode, 2 fixed phone, 3 mobile.
    void search(int which);

    // Empties the card box, the member boxes and every panel label.
    void fullClear();
    // Shows the member's points as stored now.
    void showPoints(const QString &points);

    QLineEdit *cardEdit() const { return m_card; }
    QLineEdit *discountEdit() const { return m_discount; } // with options.discount only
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
    void addDetailButton(QGridLayout *grid);

    core::TDM1 &m_dm;
    const PanelOptions m_options;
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
    QLabel *m_balance = nullptr;
    QPushButton *m_searchButtons[4];
    ui::PickList *m_listBox;
};

// A window built around the member panel: when it first shows, the card
// box takes the focus.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    MemberPanel *panel() const { return m_panel; }

protected:
    PanelWindow(core::TDM1 &dm, const PanelOptions &options, QWidget *parent);
    void showEvent(QShowEvent *event) override;
    // Once, at the first show, after the card box took the focus.
    virtual void firstShown() {}
    // `heading` over the panel, a stretch and `bottom`: the windows whose
    // whole business is one member.
    void layOutAround(QWidget *heading, QLayout *bottom);

    core::TDM1 &m_dm;
    MemberPanel *m_panel;

private:
    bool m_shown = false;
};

} // namespace members
