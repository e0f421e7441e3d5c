/*
 * Qt windows over the package functions: a catalogue editor, a sale window, a visit-and-refund
 * window, the ledger history and the reminder list. The sale and visit windows derive from
 * BalanceWindow and take the member from m_panel. They keep m_shown in the same order as their
 * table rows, so the highlighted row's index picks the Item or Package. They run the *Steps
 * functions through ui::runTransaction, and print a receipt and report only after it succeeds. The
 * catalogue and reminder windows own a core::Query that their child widgets read, so their
 * destructors delete those children first.
 */
#include "packages/packagewindows.h"

#include "core/formats.h"
#include "core/inifile.h"
#include "core/query.h"
#include "core/session.h"
#include "core/settingkeys.h"
#include "core/tdm1.h"
#include "printing/receipt.h"
#include "records/gridtable.h"
#include "widgets/datagrid.h"
#include "widgets/forms.h"
#include "widgets/gridprint.h"
#include "widgets/prompts.h"
#include "widgets/recordnavigator.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

using storedvalue::formatFen;

namespace packages {

namespace {

// The windows that sell and use packages look a card up as the point
// windows do, without their figures; the balance shows below.
members::PanelOptions packageOptions()
{
    // Turns off the statistics and stored-value parts of the member panel and uses the blue
    // prompt.
    members::PanelOptions o;
    o.statistics = false;
    o.storedValue = false;
    o.bluePrompt = true;
    return o;
}

// A read-only table that selects one whole row at a time, filled row by row with fillRow.
QTableWidget *listOf(const QStringList &titles, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(titles.size()), parent);
    t->setObjectName(QStringLiteral("DBGridEh1"));
    t->setHorizontalHeaderLabels(titles);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setMinimumHeight(120);
    return t;
}

// Appends one row with a cell per text; columns and cells are matched by position.
void fillRow(QTableWidget *t, const QStringList &cells)
{
    const int row = t->rowCount();
    t->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// An invalid date shows as unlimited, matching Package's rule that a null expiry never expires.
QString expiryText(const QDate &d)
{
    return d.isValid() ? core::dateToText(d) : QStringLiteral("不限");
}

// A receipt of the package windows, on the point receipts' printer and rules.
void printReceipt(const QString &title, const QStringList &lines, const Stamp &s)
{
    // Nothing prints unless receipts are switched on in the settings.
    const core::Settings settings;
    if (!settings.flag(core::setting::PrintReceipts))
        return;
    // A lost receipt is not reported, as with the point receipts.
    printing::writeToPort(settings.onReceipt(core::setting::Port),
                          printing::linesReceiptBytes(settings.onReceipt(core::setting::StoreName), title, lines, s.when,
                                                      s.operatorNumber, settings.onReceipt(core::setting::Footer)));
}

// Gives the radio button the object name the windows refer to it by.
QRadioButton *radio(const QString &text, const char *name, QWidget *parent)
{
    auto *r = new QRadioButton(text, parent);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

} // namespace

// ------------------------------------------------------------------ catalogue

CatalogueWindow::CatalogueWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_rows(std::make_unique<core::Query>(dm.ADOConnection1, QStringLiteral("ADOQueryPackageItems")))
{
    // The navigator below edits 套餐项目 row by row, keyed by 编号, with these six edits bound to its
    // columns.
    setObjectName(QStringLiteral("taocanxiangmu"));
    setProperty("childPosition", QPoint(100, 0));
    setMinimumSize(860, 420);

    m_nav = new ui::RecordNavigator(dm.ADOConnection1, *m_rows, QStringLiteral("套餐项目"), QStringLiteral("编号"),
                                    "DBGridEh1", this);
    m_nav->setColumns({ui::column(u"套餐名称", 120), ui::column(u"服务项目", 90), ui::column(u"次数", 50),
                       ui::column(u"价格", 70), ui::column(u"有效天数", 70), ui::column(u"在售", 40)});
    auto *fields = new QWidget(this);
    m_name = ui::lineEdit("DBEdit1", fields);
    m_service = ui::lineEdit("DBEdit2", fields);
    m_visits = ui::lineEdit("DBEdit3", fields);
    m_price = ui::lineEdit("DBEdit4", fields);
    m_days = ui::lineEdit("DBEdit5", fields);
    m_onSale = new QComboBox(fields);
    m_onSale->setObjectName(QStringLiteral("DBComboBox1"));
    // Editable, so any typed text reaches checkItem, which accepts only 是, 否 or empty.
    m_onSale->setEditable(true);
    m_onSale->addItems({QStringLiteral("是"), QStringLiteral("否")});
    auto *grid = new QGridLayout(fields);
    ui::putLabelled(grid, 0, 0, QStringLiteral("套餐名称"), m_name);
    ui::putLabelled(grid, 1, 0, QStringLiteral("服务项目"), m_service);
    ui::putLabelled(grid, 2, 0, QStringLiteral("次数"), m_visits);
    ui::putLabelled(grid, 3, 0, QStringLiteral("价格（元）"), m_price);
    ui::putLabelled(grid, 4, 0, QStringLiteral("有效天数"), m_days);
    ui::putLabelled(grid, 5, 0, QStringLiteral("在售"), m_onSale);
    grid->addWidget(ui::redNote(QStringLiteral("有效天数不填为不限期；在售填“否”即停售"), fields), 6, 0, 1, 2);
    m_nav->bind(m_name, QStringLiteral("套餐名称"));
    m_nav->bind(m_service, QStringLiteral("服务项目"));
    m_nav->bind(m_visits, QStringLiteral("次数"));
    m_nav->bind(m_price, QStringLiteral("价格"));
    m_nav->bind(m_days, QStringLiteral("有效天数"));
    m_nav->bind(m_onSale, QStringLiteral("在售"));
    // The check reads the edits' current text, not the stored row, so it judges what the operator
    // typed.
    m_nav->setRowCheck([this] {
        return checkItem(m_name->text(), m_visits->text(), m_price->text(), m_days->text(), m_onSale->currentText());
    });

    auto *quit = m_nav->addButton(QStringLiteral("退出"), "BitBtn4");
    auto *left = new QVBoxLayout;
    left->addWidget(ui::heading(QStringLiteral("套餐项目设置"), this, QStringLiteral("blue")));
    left->addWidget(m_nav);
    left->addWidget(fields);
    left->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(m_nav->listGroup(QStringLiteral("套餐项目列表"), this), 1);

    ui::enterOrder({m_name, m_service, m_visits, m_price, m_days, m_onSale});
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    m_nav->guardClose(this);
    // Ordered by 编号, the order rows were added.
    m_nav->load(QStringLiteral("select * from 套餐项目 order by 编号"));
}

// A unique_ptr member is destroyed after this body but before QWidget's destructor deletes the
// children, so without this the navigator would outlive the query it reads.
CatalogueWindow::~CatalogueWindow()
{
    // The navigator and its grid read the query: they go before it does.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

// ------------------------------------------------------------------ sale

SaleWindow::SaleWindow(core::TDM1 &dm, QWidget *parent)
    : BalanceWindow(dm, packageOptions(), parent)
{
    setObjectName(QStringLiteral("goumaitaocan"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 520);

    m_items = listOf({QStringLiteral("套餐名称"), QStringLiteral("服务项目"), QStringLiteral("次数"), QStringLiteral("价格"),
                      QStringLiteral("有效天数")},
                     this);
    ui::nameFromGroup(m_items, QStringLiteral("在售套餐"));
    m_quantity = ui::lineEdit("Edit20", this);
    // Each sale starts at one set.
    m_quantity->setText(QStringLiteral("1"));
    m_cash = radio(QStringLiteral("现金"), "RadioCash", this);
    m_fromBalance = radio(QStringLiteral("储值支付"), "RadioStoredValue", this);
    m_cash->setChecked(true);
    m_note = ui::lineEdit("Edit22", this);

    auto *row = new QHBoxLayout;
    ui::addLabelled(row, QStringLiteral("数量"), m_quantity);
    row->addWidget(new QLabel(QStringLiteral("付款方式："), this));
    row->addWidget(m_cash);
    row->addWidget(m_fromBalance);
    ui::addLabelled(row, QStringLiteral("备注"), m_note, 1);
    auto *entry = new QVBoxLayout;
    entry->addWidget(new QLabel(QStringLiteral("请选择套餐："), this));
    entry->addWidget(m_items, 1);
    entry->addLayout(row);
    layOut(QStringLiteral("购买套餐"), entry, m_items);
    // Loaded once, on opening; items added or stopped later show only in a new window.
    loadItems();
}

void SaleWindow::loadItems()
{
    m_items->setRowCount(0);
    // On a failed read the list shows empty rather than a partial one.
    if (!ui::guard(this, [&] { m_shown = itemsOnSale(m_dm); }))
        m_shown.clear();
    for (const Item &i : m_shown)
        fillRow(m_items, {i.name, i.service, QString::number(i.visits), i.price,
                          i.validDays ? QString::number(*i.validDays) : QStringLiteral("不限")});
    // The first item starts selected so a sale needs no click when there is one entry.
    if (!m_shown.isEmpty())
        m_items->selectRow(0);
}

// Checks member, selected item and quantity here, then leaves the rest to saleSteps inside one
// transaction. The receipt and message follow only when it commits.
void SaleWindow::confirm()
{
    if (!m_panel->hasMember())
        return;
    const int row = ui::highlightedRow(m_items);
    if (row < 0 || row >= m_shown.size()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请选择要购买的套餐！"));
        return;
    }
    QString error;
    // 99 is the same bound saleSteps enforces.
    const std::optional<int> quantity = parseCount(m_quantity->text(), 99, &error);
    if (!quantity) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("数量：") + error);
        m_quantity->setFocus();
        return;
    }
    const members::LoadedMember &member = m_panel->member();
    // Copied so the receipt keeps the item's text even if the list is reloaded.
    const Item item = m_shown[row];
    const Sale sale{member.card, member.name, item.id, *quantity, m_fromBalance->isChecked(), m_note->text()};
    // One stamp serves every row written and the receipt, so they share operator and time.
    const Stamp stamp{core::loggedInOperator(), QDateTime::currentDateTime()};
    Sold sold;
    // On a refusal or failure the transaction reports and nothing below runs.
    if (!ui::runTransaction(this, m_dm.ADOConnection1, [&] { sold = saleSteps(m_dm, sale, stamp); }))
        return;

    QStringList lines{QStringLiteral("会员卡号： ") + member.card, QStringLiteral("会员姓名： ") + member.name,
                      QStringLiteral("套餐名称： ") + item.name, QStringLiteral("服务项目： ") + item.service,
                      QStringLiteral("数量： %1").arg(*quantity), QStringLiteral("次数： %1次").arg(sold.visits),
                      QStringLiteral("金额： ") + formatFen(sold.paid),
                      QStringLiteral("支付方式： ") + (sale.fromBalance ? QStringLiteral("储值支付") : QStringLiteral("现金"))};
    // Balance numbers exist only when a spend was posted, which a free sale skips.
    if (sale.fromBalance && !sold.balance.numbers.isEmpty())
        lines << QStringLiteral("储值余额： ") + formatFen(sold.balance.after);
    lines << QStringLiteral("增加积分： ") + sold.points << QStringLiteral("到期日期： ") + expiryText(sold.expiresOn);
    printReceipt(QStringLiteral("购买套餐"), lines, stamp);

    QString done = QStringLiteral("购买套餐成功！共%1次，到期日期：%2").arg(sold.visits).arg(expiryText(sold.expiresOn));
    if (sale.fromBalance && !sold.balance.numbers.isEmpty())
        done += QStringLiteral("\n储值支付：%1元，当前余额：%2元").arg(formatFen(sold.paid), formatFen(sold.balance.after));
    ui::information(this, QStringLiteral("提示"), done);
    if (!sold.balance.numbers.isEmpty())
        showBalance(sold.balance.after);
    m_quantity->setText(QStringLiteral("1"));
    m_note->clear();
    m_cash->setChecked(true); // each sale starts in cash
    // Focus returns to the card field, ready for the next member.
    m_panel->cardEdit()->setFocus();
}

// ------------------------------------------------------------------ visits

VisitWindow::VisitWindow(core::TDM1 &dm, bool mayRefund, QWidget *parent)
    : BalanceWindow(dm, packageOptions(), parent)
{
    // `mayRefund` decides whether the refund button and its two methods show at all.
    setObjectName(QStringLiteral("taocanxiaofei"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 520);

    m_packages = listOf({QStringLiteral("套餐单号"), QStringLiteral("套餐名称"), QStringLiteral("服务项目"),
                         QStringLiteral("剩余次数"), QStringLiteral("总次数"), QStringLiteral("到期日期"),
                         QStringLiteral("状态")},
                        this);
    ui::nameFromGroup(m_packages, QStringLiteral("会员的套餐"));
    m_visits = ui::lineEdit("Edit20", this);
    m_visits->setText(QStringLiteral("1"));
    m_note = ui::lineEdit("Edit22", this);
    m_toCash = radio(QStringLiteral("现金退款"), "RadioCash", this);
    m_toBalance = radio(QStringLiteral("退回储值"), "RadioStoredValue", this);
    m_toCash->setChecked(true);
    m_refund = ui::button(QStringLiteral("退款"), "BitBtn3", this);
    m_refund->setVisible(mayRefund);
    m_toCash->setVisible(mayRefund);
    m_toBalance->setVisible(mayRefund);

    auto *row = new QHBoxLayout;
    ui::addLabelled(row, QStringLiteral("本次消费次数"), m_visits);
    ui::addLabelled(row, QStringLiteral("备注"), m_note, 1);
    row->addWidget(m_toCash);
    row->addWidget(m_toBalance);
    row->addWidget(m_refund);
    auto *entry = new QVBoxLayout;
    entry->addWidget(new QLabel(QStringLiteral("请选择要使用的套餐："), this));
    entry->addWidget(m_packages, 1);
    entry->addLayout(row);
    layOut(QStringLiteral("套餐消费"), entry, m_visits);
    m_ok->setText(QStringLiteral("确定消费"));

    // The package list follows the member: reloaded on load and emptied when the panel clears.
    connect(m_panel, &members::MemberPanel::memberLoaded, this, [this] { loadPackages(); });
    connect(m_panel, &members::MemberPanel::cleared, this, [this] {
        m_packages->setRowCount(0);
        m_shown.clear();
        m_refund->setEnabled(false);
    });
    // Once the card is edited the list may belong to another member, so refund waits for the next
    // load.
    connect(m_panel, &members::MemberPanel::cardEdited, this, [this] { m_refund->setEnabled(false); });
    connect(m_refund, &QPushButton::clicked, this, &VisitWindow::refund);
    // Enter in the visit count moves to the confirm button when it can be used.
    ui::onEnter(m_visits, [this] {
        if (m_ok->isEnabled())
            m_ok->setFocus();
    });
    m_refund->setEnabled(false);
}

// Rebuilds rows and m_shown together so indexes stay paired. Selects the first package whose
// status is 有效; with none, nothing is selected.
void VisitWindow::loadPackages()
{
    m_packages->setRowCount(0);
    if (!ui::guard(this, [&] { m_shown = packagesOf(m_dm, m_panel->member().card); }))
        m_shown.clear();
    const QDate today = QDate::currentDate();
    int first = -1;
    for (int i = 0; i < m_shown.size(); ++i) {
        const Package &p = m_shown[i];
        fillRow(m_packages, {p.number, p.name, p.service, QString::number(p.left), QString::number(p.total),
                             expiryText(p.expiresOn), p.status(today)});
        if (first < 0 && p.status(today) == QStringLiteral("有效"))
            first = i;
    }
    if (first >= 0)
        m_packages->selectRow(first);
    // Refund is possible only with a member loaded; the steps refuse packages that cannot be
    // refunded.
    m_refund->setEnabled(m_panel->hasMember());
}

// Returns the package as it was when the list loaded; the steps re-read it as stored before
// acting.
std::optional<Package> VisitWindow::highlighted()
{
    const int row = ui::highlightedRow(m_packages);
    if (row < 0 || row >= m_shown.size()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请选择套餐！"));
        return std::nullopt;
    }
    return m_shown[row];
}

// The count is bounded by kMaxVisits here and again in visitSteps.
void VisitWindow::confirm()
{
    if (!m_panel->hasMember())
        return;
    const std::optional<Package> p = highlighted();
    if (!p)
        return;
    QString error;
    const std::optional<int> visits = parseCount(m_visits->text(), kMaxVisits, &error);
    if (!visits) {
        ui::error(this, QStringLiteral("提示"), error);
        m_visits->setFocus();
        return;
    }
    const Stamp stamp{core::loggedInOperator(), QDateTime::currentDateTime()};
    Used used;
    // The reads visitSteps starts with are handed over so the transaction can announce them before
    // it begins.
    if (!ui::runTransaction(
            this, m_dm.ADOConnection1, [&] { used = visitSteps(m_dm, p->number, *visits, m_note->text(), stamp); },
            visitReads(p->number)))
        return;
    const members::LoadedMember &member = m_panel->member();
    // Name and expiry come from the loaded copy, the visits left from the committed result.
    printReceipt(QStringLiteral("套餐消费"),
                 {QStringLiteral("会员卡号： ") + member.card, QStringLiteral("会员姓名： ") + member.name,
                  QStringLiteral("套餐名称： ") + p->name, QStringLiteral("服务项目： ") + p->service,
                  QStringLiteral("本次消费： %1次").arg(*visits), QStringLiteral("剩余次数： %1次").arg(used.left),
                  QStringLiteral("到期日期： ") + expiryText(p->expiresOn)},
                 stamp);
    ui::information(this, QStringLiteral("提示"),
                    QStringLiteral("套餐消费成功！%1剩余%2次。").arg(p->name).arg(used.left));
    m_visits->setText(QStringLiteral("1"));
    m_note->clear();
    // Reloaded so the list shows the new count and status.
    loadPackages();
}

void VisitWindow::refund()
{
    if (!m_panel->hasMember())
        return;
    const std::optional<Package> p = highlighted();
    if (!p)
        return;
    const bool toBalance = m_toBalance->isChecked();
    // Only for the question; refundSteps recomputes from the stored package, and the receipt shows
    // its amount.
    const Fen amount = refundAmount(p->price, p->total, p->left);
    // An already refunded or used-up package skips the question and goes straight to refundSteps,
    // which refuses it.
    if (p->left > 0 && !p->refunded
        && !ui::askOkCancel(this, QStringLiteral("提示"),
                            QStringLiteral("确实退掉%1剩余的%2次，%3退还%4元吗？")
                                .arg(p->name)
                                .arg(p->left)
                                .arg(toBalance ? QStringLiteral("到储值余额") : QStringLiteral("以现金"), formatFen(amount))))
        return;
    const Stamp stamp{core::loggedInOperator(), QDateTime::currentDateTime()};
    Refunded r;
    if (!ui::runTransaction(this, m_dm.ADOConnection1,
                            [&] { r = refundSteps(m_dm, p->number, toBalance, m_note->text(), stamp); }))
        return;
    const members::LoadedMember &member = m_panel->member();
    QStringList lines{QStringLiteral("会员卡号： ") + member.card, QStringLiteral("会员姓名： ") + member.name,
                      QStringLiteral("套餐名称： ") + p->name, QStringLiteral("退还次数： %1次").arg(r.visits),
                      QStringLiteral("退款金额： ") + formatFen(r.amount),
                      QStringLiteral("退款方式： ") + (toBalance ? QStringLiteral("退回储值") : QStringLiteral("现金"))};
    if (!r.balance.numbers.isEmpty())
        lines << QStringLiteral("储值余额： ") + formatFen(r.balance.after);
    printReceipt(QStringLiteral("套餐退款"), lines, stamp);
    QString done = QStringLiteral("套餐退款成功！退还%1元。").arg(formatFen(r.amount));
    if (!r.balance.numbers.isEmpty()) {
        done += QStringLiteral("\n当前储值余额：%1元").arg(formatFen(r.balance.after));
        // Shown only when money went onto the balance.
        showBalance(r.balance.after);
    }
    ui::information(this, QStringLiteral("提示"), done);
    // Every refund starts again in cash.
    m_toCash->setChecked(true);
    loadPackages();
}

// ------------------------------------------------------------------ history

HistoryWindow::HistoryWindow(core::TDM1 &dm, QWidget *parent)
    : LedgerWindow(dm, QStringLiteral("套餐流水"),
                   {kindName(Kind::Sale), kindName(Kind::Visit), kindName(Kind::Refund), kindName(Kind::TransferIn),
                    kindName(Kind::TransferOut), kindName(Kind::Adjustment)},
                   {storedvalue::LedgerColumn(u"编号", 90),
                    storedvalue::LedgerColumn(u"套餐单号", 90),
                    storedvalue::LedgerColumn(u"会员卡号", 90, ui::CellKind::Value, ui::footerText(QStringLiteral("合计笔数"))),
                    storedvalue::LedgerColumn(u"会员姓名", 80, ui::CellKind::Value, ui::footerCount()),
                    storedvalue::LedgerColumn(u"套餐名称", 100),
                    storedvalue::LedgerColumn(u"类别", 50),
                    storedvalue::LedgerColumn(u"次数", 50, ui::CellKind::Value, ui::footerSum()),
                    storedvalue::LedgerColumn(u"剩余次数", 60),
                    storedvalue::LedgerColumn(u"金额", 80, ui::CellKind::Fen, ui::footerSum()),
                    storedvalue::LedgerColumn(u"支付方式", 70),
                    storedvalue::LedgerColumn(u"日期", 85),
                    storedvalue::LedgerColumn(u"时间", 70, ui::CellKind::Time),
                    storedvalue::LedgerColumn(u"操作员", 60),
                    storedvalue::LedgerColumn(u"备注", 140),
                    storedvalue::LedgerColumn(u"积分单号", 90)},
                   parent)
{
    // The base class gets the ledger table, the six kind names and the columns with their footers;
    // this class only supplies the statement and totals.
    setObjectName(QStringLiteral("taocanliushui"));
}

QString HistoryWindow::statement(const storedvalue::Search &s) const
{
    // The same statement the package functions use, so search conditions match those of the
    // totals.
    return packages::historyStatement(s);
}

// One part per kind with rows, in the kinds' order, joined by a full-width space; no rows at all
// gives a single notice.
QString HistoryWindow::totals(const storedvalue::Search &s) const
{
    QStringList parts;
    for (const KindTotal &k : packages::totalsByKind(m_dm, s))
        parts << QStringLiteral("%1 %2笔 %3次 %4元").arg(k.kind).arg(k.count).arg(k.visits).arg(formatFen(k.amount));
    return parts.isEmpty() ? QStringLiteral("没有套餐流水") : parts.join(QStringLiteral("　"));
}

// ------------------------------------------------------------------ reminders

ReminderWindow::ReminderWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_rows(std::make_unique<core::Query>(dm.ADOConnection1, QStringLiteral("ADOQueryPackageReminders")))
{
    setObjectName(QStringLiteral("taocantixing"));
    setProperty("childPosition", QPoint(60, 40));
    setMinimumSize(820, 420);

    auto *week = ui::button(QStringLiteral("7日内到期"), "BitBtn1", this);
    auto *month = ui::button(QStringLiteral("30日内到期"), "BitBtn2", this);
    auto *absent = ui::button(QStringLiteral("60日未到店"), "BitBtn3", this);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn4", this);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn5", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn6", this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("Label1"));
    m_grid = new ui::DataGrid("DBGridEh1", m_rows.get(), this);
    m_grid->setColumns({ui::column(u"会员卡号", 90), ui::column(u"会员姓名", 80), ui::column(u"手机", 100),
                        ui::column(u"套餐名称", 110), ui::column(u"剩余次数", 60), ui::column(u"到期日期", 85),
                        ui::column(u"最近到店", 85), ui::column(u"套餐单号", 90)});
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {week, month, absent})
        buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton *b : {excel, print, quit})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_caption);
    layout->addWidget(m_grid, 1);

    // The three lists: 7 and 30 days ahead for expiry, 60 days back for absence.
    connect(week, &QPushButton::clicked, this, [this] { list(Reminder::Expiring, 7); });
    connect(month, &QPushButton::clicked, this, [this] { list(Reminder::Expiring, 30); });
    connect(absent, &QPushButton::clicked, this, [this] { list(Reminder::Absent, 60); });
    connect(excel, &QPushButton::clicked, this, [this] {
        records::exportDataGrid(this, *m_grid, QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
    });
    connect(print, &QPushButton::clicked, this, [this] {
        ui::GridPrintOptions o;
        o.heading = m_caption->text();
        o.pageFooter = QStringLiteral("第&[page]页 共&[pages]页");
        o.fit = ui::GridPrintOptions::Fit::Contents;
        // A print failure is caught by guard instead of escaping the click handler.
        ui::guard(this, [&] { ui::printGrid(this, *m_grid, o); });
    });
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // Opens on the 7-day expiry list.
    list(Reminder::Expiring, 7);
}

// As in the catalogue window, the grid must go before the query member it reads.
ReminderWindow::~ReminderWindow()
{
    // The grid reads the query: it goes before it does.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

// The caption is set first, so it names the list even when the select fails.
void ReminderWindow::list(Reminder r, int days)
{
    m_caption->setText(r == Reminder::Expiring ? QStringLiteral("%1日内到期的套餐").arg(days)
                                               : QStringLiteral("有剩余次数、%1日未到店的会员").arg(days));
    ui::guard(this, [&] {
        // Closed before the new select so the grid does not show the previous list's rows.
        m_rows->close();
        core::TDM1::select(*m_rows, reminderStatement(r, days, QDate::currentDate()));
    });
}

// Runs the two startup checks, 7-day expiry and 60-day absence, on dm.ADOall, replacing its row.
// True when either finds a package; a failed read counts as nothing due.
bool ReminderWindow::anythingDue(core::TDM1 &dm)
{
    bool due = false;
    ui::guard(nullptr, [&] {
        for (const auto &[r, days] : {std::pair{Reminder::Expiring, 7}, std::pair{Reminder::Absent, 60}}) {
            core::TDM1::select(dm.ADOall, reminderStatement(r, days, QDate::currentDate()));
            due = due || dm.ADOall.recordCount() > 0;
        }
    });
    return due;
}

} // namespace packages
