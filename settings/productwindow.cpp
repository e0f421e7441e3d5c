/*
 * The product catalogue window: a record navigator over 商品档案 drives both the bound edit fields and
 * the list grid. The quick search reloads that navigator with a filtered query, and the export
 * writes out the rows the grid holds. The category drop-down rebuilds its list from the table's
 * distinct categories each time it opens, so a category typed into another row shows up without a
 * reload. Before the search puts the chosen field name into SQL, it checks the name against the
 * table's columns.
 */
#include "settings/productwindow.h"

#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "records/gridexport.h"
#include "records/gridtable.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"
#include "widgets/recordnavigator.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

using core::TDM1;

namespace settings {

namespace {

// A drop-down that asks for its entries each time it opens.
class RefilledBox : public QComboBox {
public:
    // The callback is stored and run before every popup, so the list shows the table as it is at
    // that moment, not as it was when the box was built.
    RefilledBox(QWidget *parent, std::function<void()> refill)
        : QComboBox(parent), m_refill(std::move(refill))
    {
    }
    void showPopup() override
    {
        // The refill runs before the base popup, so the popup is sized for the new entries and
        // shows them.
        m_refill();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_refill;
};

} // namespace

Tshangpindangan::Tshangpindangan(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("shangpindangan"));
    setProperty("childPosition", QPoint(100, 0));

    // The navigator reads and writes 商品档案 through ADOQuery13, with rows keyed by 编号. The bound
    // fields below and the list group follow its current row.
    m_nav = new ui::RecordNavigator(dm.ADOConnection1, dm.ADOQuery13, QStringLiteral("商品档案"),
                                    QStringLiteral("编号"), "DBGridEh1", this);
    m_nav->setColumns({ui::column(u"所属类别", 90), ui::column(u"商品编号", 90), ui::column(u"商品名称", 120),
                       ui::column(u"单位", 50), ui::column(u"预设单价", 70)});

    auto *fields = new QWidget(this);
    m_category = new RefilledBox(fields, [this] { refillCategories(); });
    m_category->setObjectName(QStringLiteral("DBComboBox1"));
    m_code = ui::lineEdit("DBEdit1", fields);
    m_name = ui::lineEdit("DBEdit2", fields);
    m_unit = ui::lineEdit("DBEdit3", fields);
    m_price = ui::lineEdit("DBEdit4", fields);
    auto *grid = new QGridLayout(fields);
    ui::putLabelled(grid, 0, 0, QStringLiteral("所属类别"), m_category);
    ui::putLabelled(grid, 1, 0, QStringLiteral("商品编号"), m_code);
    ui::putLabelled(grid, 2, 0, QStringLiteral("商品名称"), m_name);
    ui::putLabelled(grid, 3, 0, QStringLiteral("单位"), m_unit);
    ui::putLabelled(grid, 4, 0, QStringLiteral("预设单价"), m_price);
    // The drop-down is bound like the edit boxes: its edit text carries the row's category, which
    // is why refillCategories puts that text back after it rebuilds the list.
    m_nav->bind(m_category, QStringLiteral("所属类别"));
    m_nav->bind(m_code, QStringLiteral("商品编号"));
    m_nav->bind(m_name, QStringLiteral("商品名称"));
    m_nav->bind(m_unit, QStringLiteral("单位"));
    m_nav->bind(m_price, QStringLiteral("预设单价"));

    auto *searchGroup = new QGroupBox(QStringLiteral("快速模糊查找"), this);
    m_field = new QComboBox(searchGroup);
    m_field->setObjectName(QStringLiteral("ComboBox1"));
    m_field->setEditable(true);
    m_field->setInsertPolicy(QComboBox::NoInsert);
    ui::nameFromGroup(m_field, searchGroup->title());
    m_value = ui::lineEdit("Edit1", searchGroup);
    ui::nameFromGroup(m_value, QStringLiteral("包含"));
    auto *find = ui::button(QStringLiteral("查找"), "BitBtn1", searchGroup);
    auto *unfind = ui::button(QStringLiteral("取消查找"), "BitBtn2", searchGroup);
    auto *searchLayout = new QGridLayout(searchGroup);
    searchLayout->addWidget(m_field, 0, 0);
    searchLayout->addWidget(ui::redNote(QStringLiteral("包含"), searchGroup), 0, 1);
    searchLayout->addWidget(m_value, 0, 2);
    searchLayout->addWidget(find, 1, 0);
    searchLayout->addWidget(unfind, 1, 2);

    auto *excel = ui::button(QStringLiteral("导出到EXCEL"), "BitBtn3", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(excel);
    buttons->addWidget(quit);

    auto *left = new QVBoxLayout;
    left->addWidget(m_nav);
    left->addWidget(fields);
    left->addWidget(searchGroup);
    left->addLayout(buttons);
    left->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(m_nav->listGroup(QStringLiteral("商品档案列表"), this), 1);

    ui::enterOrder({m_category, m_code, m_name, m_unit, m_price});
    connect(find, &QPushButton::clicked, this, &Tshangpindangan::search);
    connect(unfind, &QPushButton::clicked, this, &Tshangpindangan::cancelSearch);
    connect(excel, &QPushButton::clicked, this, &Tshangpindangan::exportList);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    m_nav->guardClose(this);

    // The first load is sorted by category, while cancelSearch reloads sorted by 编号, so after a
    // cancel the list order differs from the opening one.
    m_nav->load(QStringLiteral("select * from 商品档案 order by 所属类别"));
    // The offered entries are column names. Because the box is editable, the operator can still
    // type any text, and search checks that text before using it.
    m_field->addItems({QStringLiteral("商品编号"), QStringLiteral("所属类别"), QStringLiteral("商品名称")});
    m_field->setCurrentIndex(0);
    m_value->clear();
}

void Tshangpindangan::refillCategories()
{
    QStringList categories;
    // When the query does not complete, the function returns at once and the box keeps its
    // previous entries.
    if (!ui::guard(this, [&] {
            core::Query &all = m_dm.ADOall;
            TDM1::select(all, QStringLiteral("select distinct 所属类别 from 商品档案"));
            for (all.first(); !all.eof(); all.next())
                categories << all.asString(QStringLiteral("所属类别"));
        }))
        return;
    // New entries, the text in the box unchanged: it is the row's value.
    const QString text = m_category->currentText();
    // With signals blocked, clearing and refilling the box send no change signals to its
    // listeners, the binding among them.
    const QSignalBlocker quiet(m_category);
    m_category->clear();
    m_category->addItems(categories);
    // addItems on an emptied box makes the first entry current. Setting -1 undoes that, so a row's
    // category is not silently replaced by, for example, the first category in the list.
    m_category->setCurrentIndex(-1);
    m_category->setEditText(text);
}

void Tshangpindangan::search()
{
    const QString field = m_field->currentText();
    // The field name goes into the statement as it stands: only a column of the table may.
    bool known = false;
    if (!ui::guard(this, [&] {
            core::Query &all = m_dm.ADOall;
            // A query that matches no rows still reports the table's columns. The typed field is
            // checked against them without reading any data: "商品名称" passes, while text such as "x
            // or 1=1" does not.
            TDM1::select(all, QStringLiteral("select * from 商品档案 where 1=0"));
            known = all.columnIndex(field) >= 0;
        }))
        return;
    if (!known) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("“%1”不是商品档案的字段，请从列表中选择查找的字段！").arg(field));
        return;
    }
    // Only the value goes through core::qContains. The field goes in unquoted, which is why it had
    // to pass the column check above.
    m_nav->load(QStringLiteral("select * from 商品档案 where ") + field + QStringLiteral(" like ")
                + core::qContains(m_value->text()));
}

void Tshangpindangan::cancelSearch()
{
    // Cancelling the search reloads every row, sorted by 编号.
    m_nav->load(QStringLiteral("select * from 商品档案 order by 编号"));
}

void Tshangpindangan::exportList()
{
    ui::guard(this, [&] {
        // The export takes the rows the grid's model holds now, so an active search filter carries
        // into the exported file.
        const records::GridTable rows(*m_nav->gridModel());
        records::exportGrid(this, rows, QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
    });
}

} // namespace settings
