/*
 * Gathers what the database keeps about one member and either copies it out or blanks it. Both
 * paths start with memberCards, which follows 挂失记录 from the given card to every card linked to it,
 * and inList turns those cards into the in-list that every statement uses. exportMemberData runs
 * the statements of exportSheets into an xlsx workbook, one sheet each. anonymiseSteps runs
 * updates that put anonymisedMark in place of each stored copy of the name and set the other
 * personal columns to null. Every query goes through the one shared dm.ADOall, so each select
 * replaces the rows the last one left.
 */
#include "privacy/personaldata.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <filesystem>
#include <memory>
#include <system_error>

using core::q;
using core::Refusal;
using core::TDM1;

namespace privacy {

QString anonymisedMark()
{
    return QStringLiteral("已匿名");
}

namespace {

// "('A','B')" for an in-list; card numbers go through the one quoting function.
QString inList(const QStringList &cards)
{
    // Each card is quoted by q and the results are joined, so {A1, B2} gives "(" + q(A1) + "," +
    // q(B2) + ")". The callers in this file refuse an unknown card first, so they never pass an
    // empty list.
    QStringList quoted;
    for (const QString &c : cards)
        quoted << q(c);
    return u'(' + quoted.join(u',') + u')';
}

QString tenDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}

// The new 编号 is the largest stored one plus one, so a maximum of "0000000041" gives "0000000042".
// A maximum that does not read as a number counts as 0, which gives 1.
void logAction(TDM1 &dm, const QString &card, const QString &action, const QString &file, const Stamp &stamp)
{
    TDM1::select(dm.ADOall, QStringLiteral("select max(编号) as 最大编号 from 隐私日志"));
    const qint64 next = dm.ADOall.asString(QStringLiteral("最大编号")).trimmed().toLongLong() + 1;
    TDM1::execute(dm.ADOall,
                  QStringLiteral("insert into 隐私日志([编号],[会员卡号],[操作],[文件],[操作员],[日期],[时间]) "
                                 "values (%1,%2,%3,%4,%5,%6,%7)")
                      .arg(q(tenDigits(next)), q(card), q(action), q(file), q(stamp.operatorNumber),
                           q(core::dateToText(stamp.when.date())), q(core::timeToText(stamp.when.time()))));
}

// Closes the workbook when an exception leaves exportMemberData part-way through.
struct WorkbookCloser {
    void operator()(lxw_workbook *wb) const { workbook_close(wb); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookCloser>;

QString failText(const QString &path, const QString &why)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

// Walks the replacement records breadth first, with cards growing while it is read by index. If A
// was replaced by B and B by C, the query for A adds B, the query for B finds A already seen and
// adds C, and the query for C adds nothing, giving [A, B, C]. The lower-case forms in seen stop a
// card from being added twice under another spelling.
QStringList memberCards(TDM1 &dm, const QString &card)
{
    TDM1::select(dm.ADOall, QStringLiteral("select 会员卡号 from 会员卡信息 where 会员卡号=") + q(card));
    if (dm.ADOall.recordCount() == 0)
        return {};
    // A card number spelled in other case is the same card, as the engine compares it.
    QStringList cards{dm.ADOall.asString(QStringLiteral("会员卡号"))};
    QSet<QString> seen{cards.first().toLower()};
    for (int i = 0; i < cards.size(); ++i) {
        // The select replaces ADOall's rows only after the previous card's rows have all been
        // read.
        TDM1::select(dm.ADOall, QStringLiteral("select 旧卡号,新卡号 from 挂失记录 where 旧卡号=%1 or 新卡号=%1").arg(q(cards[i])));
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
            for (const QString &column : {QStringLiteral("旧卡号"), QStringLiteral("新卡号")}) {
                const QString other = dm.ADOall.asString(column);
                if (!other.isEmpty() && !seen.contains(other.toLower())) {
                    seen.insert(other.toLower());
                    cards << other;
                }
            }
    }
    return cards;
}

// Every statement embeds the same in-list. The list order is the sheet order in the workbook, and
// fenColumns, where given, name the columns written in yuan.
QList<Sheet> exportSheets(const QStringList &cards)
{
    const QString in = inList(cards);
    return {
        {QStringLiteral("会员资料"), QStringLiteral("select * from 会员卡信息 where 会员卡号 in %1").arg(in)},
        {QStringLiteral("积分流水"), QStringLiteral("select * from 流水记录 where 会员卡号 in %1 order by 日期,时间,编号").arg(in)},
        {QStringLiteral("消费记录"), QStringLiteral("select * from 消费记录 where 会员卡号 in %1 order by 日期,时间,编号").arg(in)},
        {QStringLiteral("储值流水"), QStringLiteral("select * from 储值流水 where 会员卡号 in %1 order by 编号").arg(in),
         {QStringLiteral("金额"), QStringLiteral("余额")}},
        {QStringLiteral("套餐"), QStringLiteral("select * from 会员套餐 where 会员卡号 in %1 order by 套餐单号").arg(in),
         {QStringLiteral("价格")}},
        {QStringLiteral("套餐流水"), QStringLiteral("select * from 套餐流水 where 会员卡号 in %1 order by 编号").arg(in),
         {QStringLiteral("金额")}},
        {QStringLiteral("挂失更换"),
         QStringLiteral("select * from 挂失记录 where 旧卡号 in %1 or 新卡号 in %1 order by 日期,时间").arg(in)},
        {QStringLiteral("口头挂失"),
         QStringLiteral("select * from 口头挂失记录 where 会员卡号 in %1 order by 口头挂失日期,口头挂失时间").arg(in)},
        // Who brought the member in and whom the member brought: the team
        // rows and the member rows that name the member as referrer.
        {QStringLiteral("引荐"),
         QStringLiteral("select '团队' as 来源,团队成员卡号 as 会员卡号,团队成员姓名 as 会员姓名,卡号 as 引荐人卡号,"
                        "姓名 as 引荐人姓名 from 团队 where 团队成员卡号 in %1 or 卡号 in %1 "
                        "union all select '会员卡信息',会员卡号,会员姓名,引荐人卡号,引荐人姓名 from 会员卡信息 "
                        "where 引荐人卡号 in %1")
             .arg(in)},
    };
}

// Steps run in order: reserve the staged file, write and close the workbook, rename it onto path,
// then log. A failure before the rename throws core::Refusal with no log row and path untouched.
void exportMemberData(TDM1 &dm, const QString &card, const QString &path, const Stamp &stamp)
{
    const QStringList cards = memberCards(dm, card);
    if (cards.isEmpty())
        throw Refusal(QStringLiteral("此卡号不存在！"));

    // The library writes by name; the name is reserved beside the target so
    // that the rename at the end stays on one file system.
    QTemporaryFile staged(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".privacy-XXXXXX.xlsx")));
    // Opening creates the file so that its name is taken, and closing lets the library write it by
    // name. QTemporaryFile removes it when staged goes out of scope, so a throw before the rename
    // leaves nothing behind.
    if (!staged.open())
        throw Refusal(failText(path, staged.errorString()));
    staged.close();
    const QByteArray fileName = QFile::encodeName(staged.fileName());
    // In this mode the library takes rows only in increasing order, which the loops keep: the
    // titles go in row 0, then each record goes at r + 1.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out as written, strings inline
    Workbook wb(workbook_new_opt(fileName.constData(), &options));
    if (!wb)
        throw Refusal(failText(path, QStringLiteral("无法创建工作簿")));
    lxw_format *bold = workbook_add_format(wb.get());
    format_set_bold(bold);
    lxw_format *yuan = workbook_add_format(wb.get());
    format_set_num_format(yuan, "0.00");

    for (const Sheet &sheet : exportSheets(cards)) {
        const QByteArray sheetName = sheet.name.toUtf8();
        lxw_worksheet *ws = workbook_add_worksheet(wb.get(), sheetName.constData());
        if (!ws)
            throw Refusal(failText(path, QStringLiteral("无法创建工作表")));
        TDM1::select(dm.ADOall, sheet.statement);
        core::Query &rows = dm.ADOall;
        const QStringList titles = rows.columns();
        for (int c = 0; c < titles.size(); ++c) {
            worksheet_write_string(ws, 0, lxw_col_t(c), titles[c].toUtf8().constData(), bold);
            worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), 14, nullptr);
        }
        std::vector<bool> fen;
        for (const QString &t : titles)
            fen.push_back(sheet.fenColumns.contains(t));
        // An integer 12345 in a fen column is written as 123.45 under the "0.00" format. Other
        // integers and reals are written as plain numbers, null cells stay empty, and everything
        // else is written as its text.
        for (int r = 0; r < rows.recordCount(); ++r)
            for (int c = 0; c < titles.size(); ++c) {
                const core::CellType type = rows.cellType(r, c);
                if (type == core::CellType::Integer && fen[size_t(c)])
                    worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), double(rows.cell(r, c).toLongLong()) / 100.0, yuan);
                else if (type == core::CellType::Integer || type == core::CellType::Real)
                    worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), rows.cellDouble(r, c), nullptr);
                else if (type != core::CellType::Null)
                    worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), rows.cellText(r, c).toUtf8().constData(),
                                           nullptr);
            }
    }
    // Released first so the deleter cannot close it a second time.
    const lxw_error rc = workbook_close(wb.release());
    if (rc != LXW_NO_ERROR)
        throw Refusal(failText(path, QString::fromUtf8(lxw_strerror(rc))));
    std::error_code ec;
    // The staged name lies in path's own folder, so the rename stays on one file system and
    // replaces any file already at path.
    std::filesystem::rename(std::filesystem::path(fileName.toStdString()),
                            std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    if (ec)
        throw Refusal(failText(path, QString::fromLocal8Bit(ec.message().c_str())));

    // Both log rows name only the first card: 隐私日志 gets the bare file name, and the action log
    // gets the full native path.
    core::Transaction tx(dm.ADOConnection1);
    logAction(dm, cards.first(), QStringLiteral("导出"), QFileInfo(path).fileName(), stamp);
    actionlog::append(dm, QStringLiteral("导出个人信息"), cards.first(), QDir::toNativeSeparators(path));
    tx.commit();
}

// Builds every statement first, then runs them in order on ADOall with no transaction of its own.
void anonymiseSteps(TDM1 &dm, const QString &card, const Stamp &stamp)
{
    const QStringList cards = memberCards(dm, card);
    if (cards.isEmpty())
        throw Refusal(QStringLiteral("此卡号不存在！"));
    const QString in = inList(cards);
    const QString mark = q(anonymisedMark());
    QStringList s;
    s << QStringLiteral("update 会员卡信息 set 会员姓名=%1,手机=null,固定电话=null,地址=null,邮编=null,"
                        "会员生日=null,生日=null,身份证号=null,备注=null where 会员卡号 in %2")
             .arg(mark, in);
    // The copies of the name the ledgers and records keep beside the card.
    for (const char16_t *table : {u"流水记录", u"消费记录", u"储值流水", u"会员套餐", u"套餐流水", u"口头挂失记录"})
        s << QStringLiteral("update %1 set 会员姓名=%2 where 会员卡号 in %3").arg(QString::fromUtf16(table), mark, in);
    // The loss records match on either the old or the new card. The last three updates reach rows
    // of other members that name one of these cards as referrer, and 团队 rows that hold it as
    // 团队成员卡号 or as 卡号.
    s << QStringLiteral("update 挂失记录 set 会员姓名=%1 where 旧卡号 in %2 or 新卡号 in %2").arg(mark, in)
      << QStringLiteral("update 会员卡信息 set 引荐人姓名=%1 where 引荐人卡号 in %2").arg(mark, in)
      << QStringLiteral("update 团队 set 团队成员姓名=%1 where 团队成员卡号 in %2").arg(mark, in)
      << QStringLiteral("update 团队 set 姓名=%1 where 卡号 in %2").arg(mark, in);
    for (const QString &statement : s)
        TDM1::execute(dm.ADOall, statement);
    // Logged after every update has run, with an empty file name.
    logAction(dm, cards.first(), QStringLiteral("匿名化"), QString(), stamp);
    actionlog::append(dm, QStringLiteral("匿名化"), cards.first());
}

// The transaction opens before any statement and is committed only when anonymiseSteps returns; an
// exception skips the commit.
void anonymiseMember(TDM1 &dm, const QString &card, const Stamp &stamp)
{
    core::Transaction tx(dm.ADOConnection1);
    anonymiseSteps(dm, card, stamp);
    tx.commit();
}

} // namespace privacy
