/*
 * Runs the member purchase window and the return-and-exchange window from one class, with SaleKind
 * choosing which boxes, captions and postings exist. Picked or scanned products fill the line
 * grid, and its total drives a chain of text-change handlers: first the amount, then the
 * discounted amount from the card's percentage, then the points from the card category's ratio and
 * the payable label. Entry stays disabled until the member panel loads a member, and is disabled
 * again whenever the panel clears. post checks the lines and numbers, posts through the base class
 * with an optional stored-value payment step, then reports, prints a receipt and resets for the
 * next sale.
 */
#include "points/salewindow.h"

#include "core/formats.h"
#include "core/inifile.h"
#include "core/querymodel.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "points/ledger.h"
#include "points/linegrid.h"
#include "points/pointmath.h"
#include "points/posting.h"
#include "points/receipttemplate.h"
#include "printing/receipt.h"
#include "storedvalue/storedvalue.h"
#include "widgets/forms.h"
#include "widgets/picklist.h"
#include "widgets/prompts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

using core::q;
using core::TDM1;
using members::LoadedMember;
using members::MemberPanel;
using printing::PurchaseReceipt;

namespace points {

using ui::button;

namespace {

// Both show the purchase count and total and the member's history; the
// purchase window also the referrer, the return window the card's discount
// and, after a pick, the identity number.
members::PanelOptions saleOptions(SaleKind kind)
{
    members::PanelOptions o;
    o.referrer = kind == SaleKind::Purchase;
    o.detailButton = true;
    o.discount = true;
    o.discountShown = kind == SaleKind::Return;
    o.pickShowsIdNumber = kind == SaleKind::Return;
    o.bluePrompt = true;
    return o;
}

} // namespace

SaleWindow::SaleWindow(TDM1 &dm, SaleKind kind, QWidget *parent)
    : PointWindowBase(dm, saleOptions(kind), parent)
    , m_kind(kind)
{
    // ret fixes for the window's life which widgets are built. The purchase-only and return-only
    // pointers stay nullptr otherwise, so later code must test them or follow the kind.
    const bool ret = isReturn();
    setObjectName(ret ? QStringLiteral("tuihuo") : QStringLiteral("zengjiajifen"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(1120, 600);


    // Product lines.
    const QString linesCaption = ret ? QStringLiteral("详细退货商品") : QStringLiteral("详细消费项目");
    auto *linesBox = new QGroupBox(linesCaption, this);
    linesBox->setObjectName(QStringLiteral("GroupBox2"));
    m_search = ui::lineEdit("Edit2", linesBox);
    m_search->setMinimumWidth(160);
    auto *find = button(QStringLiteral("查找"), "BitBtn9", linesBox);
    auto *remove = button(QStringLiteral("删除商品"), "BitBtn11", linesBox);
    auto *add = button(QStringLiteral("增加表格"), "BitBtn12", linesBox);
    m_lines = new ProductLineGrid(linesBox);
    m_lines->setMinimumWidth(700); // every column in sight
    ui::nameFromGroup(m_lines, linesCaption);
    auto *searchRow = new QHBoxLayout;
    ui::addLabelled(searchRow, QStringLiteral("请输入商品编码或名称进行模糊查找"), m_search, 1);
    searchRow->addWidget(find);
    searchRow->addStretch();
    searchRow->addWidget(remove);
    searchRow->addWidget(add);
    auto *linesLayout = new QVBoxLayout(linesBox);
    // The barcode box exists only for returns, and barcodeEntry dereferences m_barcode, so
    // barcodeEntry is reached only through this Enter handler.
    if (ret) {
        m_barcode = ui::lineEdit("Edit10", linesBox);
        auto *barcodeRow = new QHBoxLayout;
        ui::addLabelled(barcodeRow, QStringLiteral("条码枪在此直接扫描"), m_barcode, 1);
        barcodeRow->addStretch(2);
        linesLayout->addLayout(barcodeRow);
        ui::onEnter(m_barcode, [this] { barcodeEntry(); });
    }
    linesLayout->addLayout(searchRow);
    linesLayout->addWidget(m_lines);

    // The product list, hidden until a search runs.
    m_productBox = new ui::PickList(QStringLiteral("请双击选中的商品"), "DBGridEh2", "BitBtn10", &dm.ADOQuery7, this);
    m_productBox->setObjectName(QStringLiteral("GroupBoxProducts"));
    m_productBox->setMinimumWidth(380);

    // Totals and posting.
    m_amount = ui::lineEdit("Edit12", this);
    m_discounted = ui::lineEdit("Edit8", this);
    m_points = ui::lineEdit("Edit13", this);
    m_points->setReadOnly(true);
    m_ok = button(QStringLiteral("确定"), "BitBtn1", this);
    auto *quit = button(QStringLiteral("退出"), "BitBtn2", this);
    auto *totals = new QGridLayout;
    int col = 0;
    // addBox puts a caption and its box in two columns from col, then an optional unit column, and
    // returns the caption label. For a purchase, the amount takes columns 0 to 2, the discounted
    // amount 3 and 4, the points 5 to 7 and the referrer points 8 and 9, which leaves col at 10.
    auto addBox = [&](const QString &caption, QLineEdit *box, const QString &unit) {
        QLabel *l = ui::putLabelled(totals, 0, col, caption, box);
        col += 2;
        if (!unit.isEmpty())
            totals->addWidget(new QLabel(unit, this), 0, col++);
        return l;
    };
    addBox(ret ? QStringLiteral("退货金额") : QStringLiteral("消费金额"), m_amount, QStringLiteral("元"));
    QLabel *discountedLabel = addBox(QStringLiteral("折后金额"), m_discounted, QString());
    if (ret) {
        // An exchange's price difference may be typed here directly.
        auto *hint = new QLabel(QStringLiteral("换货可直接输入差价"), this);
        hint->setStyleSheet(QStringLiteral("color: red;"));
        // col - 2 is the caption column of the box just added, so the hint sits on row 1 spanning
        // that caption and its box, that is columns 3 and 4.
        totals->addWidget(hint, 1, col - 2, 1, 2);
        ui::numbersOnly(m_discounted);
    } else {
        m_discounted->setReadOnly(true);
        m_discounted->hide();
        discountedLabel->hide();
    }
    addBox(ret ? QStringLiteral("减少积分") : QStringLiteral("增加积分"), m_points, QStringLiteral("分"));
    if (ret) {
        m_note = ui::lineEdit("Edit9", this);
        addBox(QStringLiteral("退/换货说明："), m_note, QString());
    } else {
        m_referrerPoints = ui::lineEdit("Edit10", this);
        ui::numbersOnly(m_referrerPoints); // a "-" would debit the referrer
        addBox(QStringLiteral("引荐人增加积分"), m_referrerPoints, QString())->setObjectName(QStringLiteral("Label38"));
    }
    const int payColumn = col++; // the payment, decided last, beside 确定
    totals->setColumnStretch(col++, 1);
    // With col at 10 for either kind, the payment row takes column 10, the stretch 11, 确定 12 and
    // 退出 13, because the note and the referrer box each take two columns.
    totals->addWidget(m_ok, 0, col++);
    totals->addWidget(quit, 0, col++);

    auto *top = new QHBoxLayout;
    if (ret) {
        auto *choice = new QGroupBox(QStringLiteral("请您选择"), this);
        choice->setObjectName(QStringLiteral("RzRadioGroup1"));
        m_returnChoice = new QRadioButton(QStringLiteral("退货"), choice);
        m_exchangeChoice = new QRadioButton(QStringLiteral("换货"), choice);
        auto *h = new QHBoxLayout(choice);
        h->addWidget(m_returnChoice);
        h->addWidget(m_exchangeChoice);
        m_returnChoice->setChecked(true);
        top->addWidget(choice);
    }
    auto *pay = new QWidget(this);
    pay->setObjectName(QStringLiteral("GroupPay"));
    m_payCash = new QRadioButton(ret ? QStringLiteral("现金退款") : QStringLiteral("现金"), pay);
    m_payCash->setObjectName(QStringLiteral("RadioCash"));
    m_payBalance = new QRadioButton(ret ? QStringLiteral("退回储值") : QStringLiteral("储值支付"), pay);
    m_payBalance->setObjectName(QStringLiteral("RadioStoredValue"));
    m_payable = new QLabel(pay);
    m_payable->setObjectName(QStringLiteral("Label43"));
    m_payable->setStyleSheet(QStringLiteral("color: blue;"));
    auto *payRow = new QHBoxLayout(pay);
    payRow->setContentsMargins(12, 0, 0, 0);
    payRow->addWidget(new QLabel(ret ? QStringLiteral("退款方式：") : QStringLiteral("付款方式："), pay));
    payRow->addWidget(m_payCash);
    payRow->addWidget(m_payBalance);
    payRow->addWidget(m_payable);
    m_payCash->setChecked(true);
    totals->addWidget(pay, 0, payColumn);
    m_ledgerNumber = ledgerNumberLabel(this, top, ret);
    layOut(top, linesBox, m_productBox, totals);

    ui::onEnter(m_search, [this] { productSearch(); });
    ui::numbersOnly(m_amount);
    connect(find, &QPushButton::clicked, this, &SaleWindow::productSearch);
    connect(m_productBox, &ui::PickList::picked, this, &SaleWindow::productPick);
    connect(remove, &QPushButton::clicked, this, &SaleWindow::deleteLine);
    connect(add, &QPushButton::clicked, this, [this] { m_lines->addLines(5); });
    // The grid's total sets the amount, discountStep turns that into the discounted amount, and
    // the discounted amount triggers both pointsStep and showPayable. An amount typed by hand
    // enters the same chain.
    connect(m_lines, &ProductLineGrid::totalChanged, m_amount, &QLineEdit::setText);
    connect(m_lines, &ProductLineGrid::leftGrid, this, &SaleWindow::checkCompleteness);
    connect(m_amount, &QLineEdit::textChanged, this, &SaleWindow::discountStep);
    connect(m_discounted, &QLineEdit::textChanged, this, &SaleWindow::pointsStep);
    connect(m_discounted, &QLineEdit::textChanged, this, &SaleWindow::showPayable);
    // toggled fires on both check and uncheck, so the label follows either choice.
    connect(m_payBalance, &QRadioButton::toggled, this, &SaleWindow::showPayable);
    connect(m_ok, &QPushButton::clicked, this, &SaleWindow::post);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    connect(m_panel, &MemberPanel::memberLoaded, this, [this](bool byLookup) {
        setEntryEnabled(true);
        if (byLookup)
            m_search->setFocus();
    });
    // A search empties the panel: nothing may be posted until a member is
    // loaded again.
    connect(m_panel, &MemberPanel::cleared, this, [this](bool forSearch) {
        if (forSearch)
            m_productBox->hide(); // the list query now holds members
        setEntryEnabled(false);
        // Boxes that do not exist for this kind are nullptr and are skipped.
        for (QLineEdit *e : {m_amount, m_discounted, m_points, m_referrerPoints, m_note})
            if (e)
                e->clear();
    });

    resetWindow();
}

// m_discounted is not switched here, so a return's price difference stays typeable without a
// member; post still stops early when no member is loaded.
void SaleWindow::setEntryEnabled(bool on)
{
    m_amount->setEnabled(on);
    m_points->setEnabled(on);
    m_ok->setEnabled(on);
}

void SaleWindow::resetWindow()
{
    m_panel->fullClear(); // also empties the entry boxes
    m_search->clear();
    m_panel->memberList()->hide();
    m_productBox->hide();
    m_lines->clearLines();
    // Checking cash unchecks the balance button, whose toggled signal refreshes the label. The
    // explicit showPayable covers a window already in cash, where no signal fires.
    m_payCash->setChecked(true); // each sale starts in cash
    showPayable();
    m_panel->cardEdit()->setFocus();
    setEntryEnabled(false);
}

void SaleWindow::showPayable()
{
    // An empty or unparsable discounted amount shows 0.00. The label is visible only while stored
    // value is chosen.
    const std::optional<storedvalue::Fen> fen = storedvalue::roundedFen(m_discounted->text());
    m_payable->setVisible(m_payBalance->isChecked());
    m_payable->setText((isReturn() ? QStringLiteral("退回：%1元") : QStringLiteral("应付：%1元"))
                           .arg(fen ? storedvalue::formatFen(*fen) : QStringLiteral("0.00")));
}

void SaleWindow::productSearch()
{
    m_panel->memberList()->hide(); // the list query now holds products
    const QString text = m_search->text();
    // The same fuzzy pattern from qContains is matched against either the product number or the
    // name.
    m_productBox->search(QStringLiteral("select 所属类别,商品编号,商品名称,单位,预设单价 from 商品档案 where (商品编号 like ")
                         + core::qContains(text) + QStringLiteral(")or(商品名称 like ") + core::qContains(text)
                         + QStringLiteral(") "));
}

void SaleWindow::productPick()
{
    // Every line taken: the list stays open.
    m_productBox->pickInto(m_search, [this](const core::Query &product) {
        // firstEmptyLine gives -1 when every line is filled; nothing is written then, and false
        // tells pickInto the pick was not taken.
        const int line = m_lines->firstEmptyLine();
        if (line >= 0)
            fillProduct(line, product);
        return line >= 0;
    });
}

void SaleWindow::fillProduct(int line, const core::Query &product)
{
    m_lines->fillProduct(line, product.asString(QStringLiteral("所属类别")), product.asString(QStringLiteral("商品编号")),
                         product.asString(QStringLiteral("商品名称")), product.asString(QStringLiteral("单位")),
                         product.asString(QStringLiteral("预设单价")));
}

void SaleWindow::barcodeEntry()
{
    // The lookup runs inside ui::guard. Either way, the focus returns to the barcode box
    // afterwards, ready for the next scan.
    ui::guard(this, [this] {
        TDM1 &dm = m_dm;
        // The scanned text must equal a product number exactly, unlike the fuzzy search; an
        // unknown code is simply cleared.
        TDM1::select(dm.ADOall, QStringLiteral("select * from 商品档案 where 商品编号=") + q(m_barcode->text()));
        if (dm.ADOall.recordCount() == 0) {
            m_barcode->clear();
            return;
        }
        const int line = m_lines->firstEmptyLine();
        if (line < 0)
            return; // no room: the code stays in the box
        // ADOall stands on the found record, so fillProduct reads its columns as it would a picked
        // product's.
        fillProduct(line, dm.ADOall);
        m_barcode->clear();
    });
    m_barcode->setFocus();
}

void SaleWindow::deleteLine()
{
    m_lines->askAndRemoveCurrentLine();
}

void SaleWindow::checkCompleteness()
{
    // Runs when the cursor leaves the grid; -1 means no incomplete line was found.
    const int line = m_lines->firstIncompleteLine();
    if (line < 0)
        return;
    ui::error(this, QStringLiteral("提示"), QStringLiteral("请将所购商品表格填写完整！"));
    // The grid's signals are blocked while the cursor moves back to the line's code cell, so the
    // move cannot re-enter this check through leftGrid.
    const QSignalBlocker block(m_lines);
    m_lines->setCurrentCell(line, ProductLineGrid::Code);
}

void SaleWindow::discountStep()
{
    if (m_amount->text().isEmpty()) {
        m_amount->setText(QStringLiteral("0")); // comes back here with the zero
        return;
    }
    QLineEdit *discount = m_panel->discountEdit();
    // An empty discount counts as 100 percent. An amount of 200 then gives a discounted 200, while
    // a discount of 85 gives 0.85 × 200 = 170.
    if (discount->text().isEmpty())
        discount->setText(QStringLiteral("100"));
    double amount = 0, percent = 0;
    // A half-typed amount ("1.2." while typing) changes nothing yet.
    if (core::tryTextToFloat(m_amount->text(), &amount) && core::tryTextToFloat(discount->text(), &percent))
        m_discounted->setText(core::floatToText(percent / 100.0 * amount));
}

void SaleWindow::pointsStep()
{
    // As in discountStep, an empty box is refilled with "0" and the handler returns, leaving the
    // re-fired textChanged to do the work.
    if (m_discounted->text().isEmpty()) {
        m_discounted->setText(QStringLiteral("0"));
        return;
    }
    double discounted = 0;
    if (!core::tryTextToFloat(m_discounted->text(), &discounted))
        return; // a price difference still being typed
    ui::guard(this, [&] {
        TDM1 &dm = m_dm;
        // The ratio comes from the loaded member's card category, and points are the discounted
        // amount divided by it; for example, 170 at a ratio of 2 gives 85.
        TDM1::select(dm.ADOall, QStringLiteral("select 积分比例 from 卡类别 where 卡类别=") + q(m_panel->member().category));
        const double ratio = dm.ADOall.asFloat(QStringLiteral("积分比例"));
        if (ratio == 0)
            return; // the points keep their previous text
        // The quotient goes to text and back before roundTwoPlaces, so the rounding works on the
        // formatted value.
        const QString raw = core::floatToText(discounted / ratio);
        m_points->setText(core::floatToText(roundTwoPlaces(core::textToFloat(raw))));
    });
}

void SaleWindow::post()
{
    // Without a loaded member nothing happens and no message is shown.
    if (!m_panel->hasMember())
        return;
    const bool ret = isReturn();
    // A line found by firstLineWithOneOf over the group and code columns stops the post, with the
    // cursor placed on that line's group cell.
    const int half = m_lines->firstLineWithOneOf(ProductLineGrid::Group, ProductLineGrid::Code);
    if (half >= 0) {
        ui::error(this, QStringLiteral("提示"),
                  ret ? QStringLiteral("请将退货商品表格填写完整！") : QStringLiteral("请将商品表格填写完整！"));
        m_lines->setCurrentCell(half, ProductLineGrid::Group);
        return;
    }
    // An empty points box counts as zero points, and zero is allowed to post.
    if (m_points->text().isEmpty())
        m_points->setText(QStringLiteral("0"));
    double points = 0;
    // When guard reports failure, the post stops before anything is written.
    if (!ui::guard(this, [&] { points = core::textToFloat(m_points->text()); }))
        return;
    if (points < 0) {
        ui::error(this, QStringLiteral("提示"),
                  ret ? QStringLiteral("积分减少小于零，不能保存！") : QStringLiteral("积分增加小于零，不能保存！"));
        return;
    }

    // Paid from the balance: the amount after discount, to the fen.
    const bool fromBalance = m_payBalance->isChecked();
    // fen stays 0 for cash. The payment step skips both cash and a zero amount, so a balance
    // payment of 0.00 moves nothing.
    storedvalue::Fen fen = 0;
    if (fromBalance) {
        const std::optional<storedvalue::Fen> rounded = storedvalue::roundedFen(m_discounted->text());
        // A negative or unparsable discounted amount cannot be paid from or back to the balance.
        if (!rounded || *rounded < 0) {
            ui::error(this, QStringLiteral("提示"), QStringLiteral("折后金额不是有效的金额，不能用储值支付！"));
            return;
        }
        fen = *rounded;
    }

    PointPosting p;
    const LoadedMember &m = m_panel->member();
    // For a return, the radio buttons choose between a return and an exchange posting. A purchase
    // never reads them, and for a purchase they are nullptr.
    p.kind = !ret ? PostingKind::Purchase
                  : (m_exchangeChoice->isChecked() ? PostingKind::Exchange : PostingKind::Return);
    p.points = m_points->text().trimmed();
    if (ret) {
        p.note = m_note->text();
    } else {
        p.referrerCard = m.referrerCard;
        p.referrerPoints = m_referrerPoints->text().trimmed();
    }
    p.discount = m_panel->discountEdit()->text();
    p.lines = m_lines->saleLines();
    PostingResult result;
    storedvalue::Posted paid;
    // postForMember is handed this lambda and runs it with its result, so the stored-value step
    // gets the ledger number. p is captured by reference, so card, name, operator and time are
    // read as p holds them when the lambda runs.
    const auto payment = [&](const PostingResult &r) {
        if (!fromBalance || fen == 0)
            return;
        const storedvalue::Payment pay{p.card, p.name, fen, r.ledgerNumber, p.note};
        const storedvalue::Stamp stamp{p.operatorNumber, p.when};
        paid = ret ? storedvalue::refundSteps(m_dm, pay, stamp) : storedvalue::spendSteps(m_dm, pay, stamp);
    };
    if (!postForMember(p, &result, payment))
        return; // the window keeps everything entered
    m_ledgerNumber->setText(result.ledgerNumber);
    QString done = ret ? QStringLiteral("退/换货减少积分成功！") : QStringLiteral("增加积分成功！");
    // paid is assigned only when the payment step runs. Non-empty numbers are taken as a balance
    // move, which adds the amount and the new balance to both the message and the receipt.
    const bool balanceMoved = !paid.numbers.isEmpty();
    if (balanceMoved)
        done += (ret ? QStringLiteral("\n退回储值：%1元，当前余额：%2元") : QStringLiteral("\n储值支付：%1元，当前余额：%2元"))
                    .arg(storedvalue::formatFen(fen), storedvalue::formatFen(paid.after));
    ui::information(this, QStringLiteral("提示"), done);
    printReceipt(p, result, balanceMoved ? storedvalue::formatFen(fen) : QString(),
                 balanceMoved ? storedvalue::formatFen(paid.after) : QString());
    // The reset must come after printing, because printReceipt reads the grid and the discounted
    // and points boxes, which resetWindow clears.
    resetWindow();
    showNextLedgerNumber();
}

void SaleWindow::printReceipt(const PointPosting &p, const PostingResult &r, const QString &paid,
                              const QString &after)
{
    const core::Settings settings;
    // Nothing is printed unless receipts are switched on in the settings.
    if (!settings.flag(core::setting::PrintReceipts))
        return;
    const bool ret = isReturn();
    // A printer setting of "1" previews the posted ledger entry instead of sending bytes to a
    // port.
    if (settings.onReceipt(core::setting::Printer) == QLatin1String("1")) {
        ui::guard(this, [&] {
            previewPurchaseReceipt(this, m_dm, p.card, r.ledgerNumber,
                                   ret ? QStringLiteral("减少积分") : QStringLiteral("增加积分"));
        });
        return;
    }
    // Otherwise the GBK receipt is handed to writeToPort, which queues it for the single worker
    // thread that serves every port write and returns at once, so posting never waits on the
    // printer.
    PurchaseReceipt receipt;
    receipt.storeName = settings.onReceipt(core::setting::StoreName);
    receipt.cardNumber = p.card;
    receipt.memberName = p.name;
    // A return's receipt names each returned line by its product group.
    receipt.products = m_lines->columnTexts(ret ? ProductLineGrid::Group : ProductLineGrid::Name);
    receipt.amount = m_discounted->text();
    receipt.points = m_points->text();
    // r.balance is printed on the receipt's 现有积分 line.
    receipt.balance = core::floatToText(r.balance);
    receipt.storedValuePaid = paid;
    receipt.storedValueAfter = after;
    // The printed time is taken when the receipt is built, not from p.when.
    receipt.when = QDateTime::currentDateTime();
    receipt.operatorNumber = p.operatorNumber;
    receipt.footer = settings.onReceipt(core::setting::Footer);
    // A lost receipt is not reported.
    printing::writeToPort(settings.onReceipt(core::setting::Port),
                          ret ? printing::returnReceiptBytes(receipt) : printing::purchaseReceiptBytes(receipt));
}

} // namespace points
