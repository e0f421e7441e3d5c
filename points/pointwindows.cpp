/*
 * Builds the two point windows on PointWindowBase: Txiaofeijifen, where a member spends points on
 * redemption items picked into a grid, and Thuodejifen, where points are credited with a typed
 * reason. Each constructor lays out its widgets and then wires the member panel's memberLoaded and
 * cleared signals to enable or disable 确定 and empty the entry boxes. Each post checks the entered
 * points, builds a PointPosting and hands it to postForMember. After a posting, the redemption
 * window resets fully, while the credit window keeps the member and shows the stored balance. Both
 * then read the next ledger number again.
 */
#include "points/pointwindows.h"

#include "core/formats.h"
#include "core/querymodel.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "points/ledger.h"
#include "points/linegrid.h"
#include "points/posting.h"
#include "widgets/forms.h"
#include "widgets/picklist.h"
#include "widgets/prompts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using core::q;
using core::TDM1;
using members::MemberPanel;

namespace points {

using ui::button;

namespace {

// Adds the caption and edit to the given row through ui::addLabelled and returns the edit so the
// caller can keep it as a member.
QLineEdit *labelledEdit(const char *name, const QString &caption, QWidget *parent, QBoxLayout *into)
{
    auto *e = ui::lineEdit(name, parent);
    ui::addLabelled(into, caption, e);
    return e;
}

// The redemption checks a picked card for a replacement too, offers the whole
// replacement history, and searches by identity number instead of postcode.
members::PanelOptions redeemOptions()
{
    members::PanelOptions o;
    o.replacedCheckOnPick = true;
    o.searchIdNumber = true;
    o.statistics = false;
    o.bluePrompt = true;
    o.searchHint = QStringLiteral("模糊查找");
    o.listTitle = QString();
    o.replacedQuestion = QStringLiteral("此卡已经更换，不能使用,需要打开更换记录吗？");
    o.replacedHistoryTitle = QStringLiteral("全部挂失历史记录");
    o.lostHistoryTitleOnLookup = QStringLiteral("口头挂失记录");
    return o;
}

// Only the blue prompt is changed; every other setting stays as PanelOptions starts it.
members::PanelOptions otherCreditOptions()
{
    members::PanelOptions o;
    o.bluePrompt = true;
    return o;
}

} // namespace

// ---------------------------------------------------------------- redemption

Txiaofeijifen::Txiaofeijifen(TDM1 &dm, QWidget *parent)
    : PointWindowBase(dm, redeemOptions(), parent)
{
    setObjectName(QStringLiteral("xiaofeijifen"));
    setProperty("childPosition", QPoint(200, 0));
    setMinimumSize(980, 600);

    auto *top = new QHBoxLayout;
    // Hidden here, but the label still exists, so showNextLedgerNumber can write into it and
    // shownLedgerNumber can read it.
    m_ledgerNumber = ledgerNumberLabel(this, top, false);

    auto *linesBox = new QGroupBox(QStringLiteral("详细消费项目"), this);
    linesBox->setObjectName(QStringLiteral("GroupBox2"));
    auto *searchRow = new QHBoxLayout;
    m_search = labelledEdit("Edit7", QStringLiteral("请输入兑换项目名称进行模糊查找"), linesBox, searchRow);
    auto *find = button(QStringLiteral("查找"), "BitBtn9", linesBox);
    auto *remove = button(QStringLiteral("删除项目"), "BitBtn11", linesBox);
    auto *add = button(QStringLiteral("增加表格"), "BitBtn12", linesBox);
    searchRow->addWidget(find);
    searchRow->addStretch();
    searchRow->addWidget(remove);
    searchRow->addWidget(add);
    m_lines = new RedemptionGrid(linesBox);
    m_lines->setMinimumWidth(500);
    ui::nameFromGroup(m_lines, linesBox->title());
    auto *linesLayout = new QVBoxLayout(linesBox);
    linesLayout->addLayout(searchRow);
    linesLayout->addWidget(m_lines);

    m_itemBox = new ui::PickList(QStringLiteral("请双击选中的兑换项目"), "DBGridEh2", "BitBtn10", &dm.ADOQuery19, this);
    m_itemBox->setObjectName(QStringLiteral("GroupBoxItems"));
    m_itemBox->grid()->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_itemBox->setMinimumWidth(300);

    auto *bottom = new QHBoxLayout;
    m_points = labelledEdit("Edit2", QStringLiteral("本次兑换积分"), this, bottom);
    bottom->addStretch();
    m_ok = button(QStringLiteral("确定"), "BitBtn1", this);
    auto *quit = button(QStringLiteral("退出"), "BitBtn2", this);
    bottom->addWidget(m_ok);
    bottom->addWidget(quit);

    // The lines box and the pick list go side by side under the member panel, and the lines take
    // the spare width.
    layOut(top, linesBox, m_itemBox, bottom);

    ui::numbersOnly(m_points);
    // Enter in either box moves on to "确定"; only the button searches.
    const auto toOk = [this] {
        if (m_ok->isEnabled())
            m_ok->setFocus();
    };
    ui::onEnter(m_search, toOk);
    ui::onEnter(m_points, toOk);
    connect(find, &QPushButton::clicked, this, &Txiaofeijifen::itemSearch);
    connect(m_itemBox, &ui::PickList::picked, this, &Txiaofeijifen::itemPick);
    connect(remove, &QPushButton::clicked, this, &Txiaofeijifen::deleteLine);
    // Each click grows the grid by five lines, for when itemPick finds no empty line.
    connect(add, &QPushButton::clicked, this, [this] { m_lines->addLines(5); });
    // The points box follows the grid's total, but the operator can still type over it, and post
    // reads the box rather than the grid.
    connect(m_lines, &RedemptionGrid::totalChanged, m_points, &QLineEdit::setText);
    connect(m_ok, &QPushButton::clicked, this, &Txiaofeijifen::post);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // Loading a member is the only place that enables 确定; the cleared handler below turns it off
    // again.
    connect(m_panel, &MemberPanel::memberLoaded, this, [this] {
        m_ok->setEnabled(true);
        m_search->setFocus();
    });
    // A search or a full clear empties the entry boxes too.
    connect(m_panel, &MemberPanel::cleared, this, [this] {
        m_ok->setEnabled(false);
        m_points->clear();
        m_search->clear();
    });

    // Runs after every connection exists, so the window starts in the same state a finished
    // redemption returns to.
    reset();
}

void Txiaofeijifen::reset()
{
    m_panel->fullClear();
    m_panel->memberList()->hide();
    m_points->clear();
    m_search->clear();
    // The grid is emptied here because the cleared handler only empties the two entry boxes.
    m_lines->clearLines();
    m_ok->setEnabled(false);
    m_panel->cardEdit()->setFocus();
}

void Txiaofeijifen::itemSearch()
{
    // The typed text passes through core::qContains before being appended to the LIKE clause; an
    // empty box still runs the query.
    m_itemBox->search(QStringLiteral("select 兑换项目,兑换积分 from 兑换项目 where 兑换项目 like ")
                      + core::qContains(m_search->text()));
}

void Txiaofeijifen::itemPick()
{
    // The callback reports whether the item was placed. With every line filled, firstEmptyLine
    // returns -1, nothing is written and false goes back.
    m_itemBox->pickInto(m_search, [this](const core::Query &item) {
        const int line = m_lines->firstEmptyLine();
        if (line >= 0)
            m_lines->fillItem(line, item.asString(QStringLiteral("兑换项目")), item.asString(QStringLiteral("兑换积分")));
        return line >= 0;
    });
}

void Txiaofeijifen::deleteLine()
{
    m_lines->askAndRemoveCurrentLine();
}

void Txiaofeijifen::post()
{
    // post is public, so it is checked here as well as by the button being disabled.
    if (!m_panel->hasMember())
        return;
    // Incomplete lines are reported before bad quantities, and the cursor moves to the offending
    // cell so it can be corrected.
    const int incomplete = m_lines->firstIncompleteLine();
    if (incomplete >= 0) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请将兑换项目表格填写完整！"));
        m_lines->setCurrentCell(incomplete, RedemptionGrid::Item);
        return;
    }
    // "-1" or "0.5" would lower what is charged while the gift text still
    // names the items.
    int badQuantity = -1;
    // A failure inside the check ends the post through ui::guard instead of propagating further.
    if (!ui::guard(this, [&] { badQuantity = m_lines->firstBadQuantityLine(); }))
        return;
    if (badQuantity >= 0) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请将兑换项目表格填写完整！"));
        m_lines->setCurrentCell(badQuantity, RedemptionGrid::Quantity);
        return;
    }
    // An empty box becomes "0", which the check below refuses as not above zero.
    if (m_points->text().isEmpty())
        m_points->setText(QStringLiteral("0"));
    double points = 0, shown = 0;
    if (!ui::guard(this, [&] {
            points = core::textToFloat(m_points->text());
            // A member with no stored points counts as 0, so any positive redemption then fails
            // the balance check.
            shown = core::textToFloat(m_panel->member().points.isEmpty() ? QStringLiteral("0") : m_panel->member().points);
        }))
        return;
    // Written as a negated comparison, so a NaN is refused along with zero and negatives.
    if (!(points > 0)) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("兑换积分小于或等于零，不能保存！"));
        return;
    }
    // Checked here against the screen, and again inside the posting against
    // the stored balance, which another counter may have changed.
    if (shown < points) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("兑换积分大于现有积分，不能保存！"));
        return;
    }
    // Only the kind, points and gifts are set here; postForMember fills in the card, name,
    // operator and time.
    PointPosting p;
    p.kind = PostingKind::Redemption;
    // The trimmed text is passed on, not the parsed number; postingSteps parses it again.
    p.points = m_points->text().trimmed();
    p.gifts = m_lines->gifts();
    PostingResult result;
    // On false the box has already been shown, so nothing more is said here.
    if (!postForMember(p, &result))
        return;
    ui::information(this, QStringLiteral("提示"),
                    QStringLiteral("兑换积分成功！该会员剩余积分为：") + core::floatToText(result.balance)
                        + QStringLiteral("！"));
    // Clears the member and grid first; the next ledger number is then read for the following
    // redemption.
    reset();
    showNextLedgerNumber();
}

// ------------------------------------------------------------ other credits

Thuodejifen::Thuodejifen(TDM1 &dm, QWidget *parent)
    : PointWindowBase(dm, otherCreditOptions(), parent)
{
    setObjectName(QStringLiteral("huodejifen"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 330);

    auto *top = new QHBoxLayout;
    // Unlike the redemption window, the number is shown.
    m_ledgerNumber = ledgerNumberLabel(this, top, true);
    auto *entry = new QHBoxLayout;
    m_points = labelledEdit("Edit2", QStringLiteral("增加积分"), this, entry);
    m_reason = labelledEdit("Edit7", QStringLiteral("积分增加原因"), this, entry);
    // A stretch factor of 1 on the row's item at index 3 lets that item take the row's spare
    // width.
    entry->setStretch(3, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    m_ok = button(QStringLiteral("确定"), "BitBtn1", this);
    auto *quit = button(QStringLiteral("退出"), "BitBtn2", this);
    bottom->addWidget(m_ok);
    bottom->addWidget(quit);
    // Builds its own layout instead of calling layOut, since this window has no lines grid or pick
    // list.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_panel);
    layout->addLayout(entry);
    layout->addStretch();
    layout->addLayout(bottom);

    ui::numbersOnly(m_points);
    // Enter walks from points to reason to 确定, and the last step happens only while a member is
    // loaded.
    ui::onEnter(m_points, [this] { m_reason->setFocus(); });
    ui::onEnter(m_reason, [this] {
        if (m_ok->isEnabled())
            m_ok->setFocus();
    });
    connect(m_ok, &QPushButton::clicked, this, &Thuodejifen::post);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    connect(m_panel, &MemberPanel::memberLoaded, this, [this](bool byLookup) {
        m_ok->setEnabled(true);
        // Focus jumps to the points box only when the panel reports the member came from a lookup.
        if (byLookup)
            m_points->setFocus();
    });
    connect(m_panel, &MemberPanel::cleared, this, [this] {
        m_ok->setEnabled(false);
        m_points->clear();
        m_reason->clear();
    });

    // Sets the same start state as Txiaofeijifen::reset, without the grid or moving focus to the
    // card box.
    m_panel->fullClear();
    m_panel->memberList()->hide();
    m_points->clear();
    m_reason->clear();
    m_ok->setEnabled(false);
}

void Thuodejifen::post()
{
    if (!m_panel->hasMember())
        return;
    // An empty box counts as 0 and is then refused below.
    if (m_points->text().isEmpty())
        m_points->setText(QStringLiteral("0"));
    double points = 0;
    if (!ui::guard(this, [&] { points = core::textToFloat(m_points->text()); }))
        return;
    // NaN fails the comparison too, so it is refused along with zero and negatives.
    if (!(points > 0)) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("积分增加小于或等于零，不能保存！"));
        return;
    }
    PointPosting p;
    p.kind = PostingKind::OtherCredit;
    p.points = m_points->text().trimmed();
    // The reason goes in untrimmed and may be empty; postingSteps writes it as the ledger reason
    // and into the action log.
    p.reason = m_reason->text();
    PostingResult result;
    if (!postForMember(p, &result))
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("增加积分成功！"));
    // The member stays loaded, showing the balance as stored now.
    m_panel->showPoints(core::floatToText(result.balance));
    // Read again because the member stays loaded and the next credit needs its own number.
    showNextLedgerNumber();
}

} // namespace points
