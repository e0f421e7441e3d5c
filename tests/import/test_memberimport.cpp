// The member import on a fresh database, on the file and (with
// MEMBERDESK_TEST_SERVER) on a server: the check, the write, a cancel, the
// duplicate choices and the saved mappings.
#include "core/database.h"
#include "core/engine.h"
#include "import/memberimport.h"
#include "storedvalue/storedvalue.h"
#include "tests/support/freshdb.h"
#include "tests/support/qtprint.h"

using namespace imp;

namespace {

// Rows held in memory, as a reader would hand them over.
class MemoryRows : public RowSource {
public:
    explicit MemoryRows(std::vector<Row> rows)
        : m_rows(std::move(rows))
    {
    }
    bool next(Row &row) override
    {
        if (m_at >= m_rows.size())
            return false;
        row = m_rows[m_at++];
        return true;
    }
    double progress() const override { return m_rows.empty() ? 1.0 : double(m_at) / double(m_rows.size()); }

private:
    std::vector<Row> m_rows;
    std::size_t m_at = 0;
};

Cell text(const QString &t)
{
    return t.isEmpty() ? Cell{} : Cell{Cell::Kind::Text, t, 0};
}

Cell number(double v)
{
    return Cell{Cell::Kind::Number, QString(), v};
}

// A sheet from lines of tab-separated texts, the titles first; "#n" in a
// cell is the number n, as a number cell.
std::vector<Row> sheet(const QStringList &lines)
{
    std::vector<Row> rows;
    qint64 n = 0;
    for (const QString &line : lines) {
        Row r;
        r.number = ++n;
        for (const QString &cell : line.split(u'\t'))
            r.cells.push_back(cell.startsWith(u'#') ? number(cell.mid(1).toDouble()) : text(cell));
        rows.push_back(r);
    }
    return rows;
}

class MemberImportTest : public FreshDatabaseTest {
protected:
    // The check of `lines` with the titles' own mapping.
    CheckResult check(const QStringList &lines, const Options &options = {}, const Progress &progress = {})
    {
        MemoryRows rows(sheet(lines));
        Row titles;
        rows.next(titles);
        return checkImport(dm, rows, mappingForTitles(titles), options, today, progress);
    }
    // The refusal of an import, empty when it went through.
    QString importOf(const CheckResult &c, Summary *s = nullptr, const Progress &progress = {})
    {
        try {
            const Summary done = importMembers(dm, c, source, stamp, progress);
            if (s)
                *s = done;
            return {};
        } catch (const core::Refusal &r) {
            return r.text();
        }
    }
    QStringList column(const QString &sql)
    {
        core::TDM1::select(dm.ADOall, sql);
        QStringList out;
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
            QStringList cells;
            for (int c = 0; c < dm.ADOall.columnCount(); ++c)
                cells << core::Query::toText(dm.ADOall.cell(dm.ADOall.recNo(), c));
            out << cells.join(u'|');
        }
        return out;
    }
    // Everything an import writes, counted.
    QString written()
    {
        return one(QStringLiteral("select (select count(*) from 会员卡信息) || '/' || (select count(*) from 流水记录) || '/' || "
                                  "(select count(*) from 储值流水) || '/' || (select count(*) from 储值余额) || '/' || "
                                  "(select count(*) from 导入日志) || '/' || (select count(*) from 卡类别)"));
    }

    const QDate today{2026, 3, 14};
    const Stamp stamp{QStringLiteral("0001"), QDateTime(today, QTime(10, 15, 0))};
    const SourceInfo source{QStringLiteral("会员资料.xlsx"), QStringLiteral("xlsx"), QString()};
};

} // namespace

// One row for each kind of problem: the list names exactly those rows, with
// the column, the field, the value and the reason; the rows without a
// problem are the ones that would be written, and nothing is written yet.
TEST_F(MemberImportTest, TheCheckNamesEveryProblemRowAndWritesNothing)
{
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('e1','老会员',0)"));
    run(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号],[会员姓名]) values ('OLD9','NEW9','换过卡')"));
    const QString before = written();
    const CheckResult c = check({
        "卡号\t姓名\t性别\t手机\t生日\t卡类别\t积分\t余额\t引荐人卡号",
        "A001\t张三\t男\t#13800138000\t1990-05-01\t金卡\t100\t50.5\t",     // 2: fine
        "\t无卡\t\t\t\t\t\t\t",                                           // 3: no card number
        "B002\t李四\t\t\t\t\t\t\t",                                         // 4: twice in the file
        "b002\t李四\t\t\t\t\t\t\t",                                         // 5
        "E1\t老会员\t\t\t\t\t\t\t",                                         // 6: on file already
        "old9\t换卡\t\t\t\t\t\t\t",                                         // 7: retired by a replacement
        "C003\t王五\t\t\t2024-02-30\t\t\t\t",                               // 8: no such day
        "C004\t赵六\t\t\t\t\tabc\t\t",                                      // 9: no number
        "C005\t孙七\t\t\t\t\t-5\t\t",                                       // 10: negative points
        "C006\t周八\t\t\t\t\t\t-1\t",                                       // 11: negative balance
        "C007\t吴九\t\t\t\t\t\t\tNOPE",                                     // 12: referrer nowhere
        "C008\t郑十\t\t\t\t\t\t\ta001",                                     // 13: referrer in the file
        "C009\t钱一\t\t\t\t\t\t\tE1",                                       // 14: referrer on file
        "C010\t冯二\tX\t\t\t\t\t\t",                                        // 15: no such sex
        "C011\t陈三\t\t\t\t\t\t\tC012",                                     // 16: referrer's row refused
        "C012\t褚四\t\t\t2024-13-01\t\t\t\t",                               // 17: no such month
        "\t\t\t\t\t\t\t\t",                                                 // 18: blank, ignored
        "C013\t卫五\t\t\t\t\t\t1.234\t",                                    // 19: money below the fen
        "C014\t蒋六\t\t\t\t\t\t\tC014",                                     // 20: refers to itself
        "C015\t沈七\t\t\t\t\t\t\tC016",                                     // 21: referrer's row refused later
        "C016\t韩八\t\t\t\t\t\t\tNOPE2",                                    // 22: referrer nowhere
    });
    const QList<QStringList> expected = {
        {"3", "A", "会员卡号", "", "会员卡号为空"},
        {"4", "A", "会员卡号", "B002", "会员卡号在文件中重复（第4、5行）"},
        {"5", "A", "会员卡号", "b002", "会员卡号在文件中重复（第4、5行）"},
        {"6", "A", "会员卡号", "E1", "会员卡号已存在，按选择跳过"},
        {"7", "A", "会员卡号", "old9", "此卡号已在换卡时停用"},
        {"8", "E", "会员生日", "2024-02-30", "不是有效的日期"},
        {"9", "G", "积分", "abc", "不是有效的数值"},
        {"10", "G", "积分", "-5", "积分不能为负数"},
        {"11", "H", "储值余额", "-1", "储值余额不能为负数"},
        {"12", "I", "引荐人卡号", "NOPE", "引荐人卡号在数据库和文件中都不存在"},
        {"15", "C", "性别", "X", "性别只能是男或女"},
        {"16", "I", "引荐人卡号", "C012", "引荐人所在的第17行不能导入"},
        {"17", "E", "会员生日", "2024-13-01", "不是有效的日期"},
        {"19", "H", "储值余额", "1.234", "金额最多到分（两位小数）"},
        {"20", "I", "引荐人卡号", "C014", "引荐人不能是会员本人"},
        {"21", "I", "引荐人卡号", "C016", "引荐人所在的第22行不能导入"},
        {"22", "I", "引荐人卡号", "NOPE2", "引荐人卡号在数据库和文件中都不存在"},
    };
    EXPECT_EQ(problemRows(c.problems), expected);
    EXPECT_EQ(problemTitles(), (QStringList{"行号", "列", "字段", "内容", "问题"}));

    ASSERT_EQ(c.records.size(), 20u); // the blank row is no record
    QStringList inserted;
    for (std::size_t i = 0; i < c.records.size(); ++i)
        if (c.status[i] == RowStatus::Insert)
            inserted << c.records[i].card;
    EXPECT_EQ(inserted, (QStringList{"A001", "C008", "C009"}));
    EXPECT_EQ(c.status[4], RowStatus::SkipDuplicate);
    EXPECT_EQ(c.inserts, 3);
    EXPECT_EQ(c.skips, 1);
    EXPECT_EQ(c.refused, 16);
    EXPECT_EQ(c.unknownCategories, QStringList{"金卡"}); // the others get 积分卡, which is there
    EXPECT_EQ(c.openingPoints, 10000);
    EXPECT_EQ(c.openingFen, 5050);
    EXPECT_EQ(written(), before);
}

// Missing pieces of the operator's choice are refused before anything is written.
TEST_F(MemberImportTest, ACheckWithoutACardColumnOrWithAnUnknownTargetCategoryIsRefused)
{
    const auto refusal = [&](const QStringList &lines, const Options &o) {
        try {
            check(lines, o);
            return QString();
        } catch (const core::Refusal &r) {
            return r.text();
        }
    };
    EXPECT_EQ(refusal({"姓名\t手机", "张三\t1"}, {}), QStringLiteral("请指定会员卡号所在的列！"));
    Options mapTo;
    mapTo.unknownCategories = Options::UnknownCategories::MapTo;
    mapTo.categoryForUnknown = QStringLiteral("钻石卡");
    EXPECT_EQ(refusal({"卡号\t卡类别", "A1\t金卡"}, mapTo), QStringLiteral("卡类别“钻石卡”不存在，请重新选择！"));
}

// The members, both ledgers and the balances agree after the write: the
// opening points are 流水记录 rows of their own reason numbered after the
// ledger's last, the stored value 储值流水 rows whose sum per card is its
// 储值余额 (a balance left by a deleted member included), and the log row
// counts what was written.
TEST_F(MemberImportTest, AnImportWritesMembersLedgersAndBalancesThatAgree)
{
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('R1','老会员',5)"));
    run(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分],[增减原因]) values ('0000000041','R1',5,'购买')"));
    // A member deleted long ago left 3.00 on card N3.
    run(QStringLiteral("insert into 储值流水([编号],[会员卡号],[类别],[金额],[余额]) values ('0000000007','N3','充值',300,300)"));
    run(QStringLiteral("insert into 储值余额([会员卡号],[余额]) values ('N3',300)"));
    run(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限],[允许兑换礼品],[允许返现金]) "
                       "values ('银卡',2,95,100,0,0)"));

    Options o;
    o.unknownCategories = Options::UnknownCategories::Create;
    const CheckResult c = check({
        "会员卡号\t会员姓名\t性别\t手机\t会员生日\t卡类别\t积分\t储值余额\t引荐人卡号\t起用日期\t地址\t身份证号",
        "N1\t张三\t男\t#13800138000\t1990-05-01\t银卡\t12.345\t0.1\tr1\t2020-01-02\t东街1号\t#110101199001011",
        "N2\t李四\tF\t13900139000\t3月8日\t金卡\t0.2\t0.2\tN1\t\t\t",
        "N3\t王五\t\t\t\t\t#1000\t¥1,000.00\t\t\t\t",
        "N4\t赵六\t\t\t\t\t\t\t\t\t\t",
        "R1\t老会员\t\t\t\t\t99\t99\t\t\t\t",
    }, o);
    ASSERT_EQ(problemRows(c.problems), (QList<QStringList>{{"6", "A", "会员卡号", "R1", "会员卡号已存在，按选择跳过"}}));
    // The file's page cache grows for the write and is given back after it.
    const QString cacheSize = testdb::serverMode() ? QString() : column(QStringLiteral("PRAGMA cache_size")).value(0);
    Summary s;
    ASSERT_EQ(importOf(c, &s), QString());
    if (!testdb::serverMode()) {
        EXPECT_EQ(column(QStringLiteral("PRAGMA cache_size")).value(0), cacheSize);
    }

    EXPECT_EQ(s.number, QStringLiteral("0000000001"));
    EXPECT_EQ(s.rowsRead, 5);
    EXPECT_EQ(s.inserted, 4);
    EXPECT_EQ(s.updated, 0);
    EXPECT_EQ(s.skipped, 1);
    EXPECT_EQ(s.openingPoints, 101255); // 12.35 + 0.20 + 1000
    EXPECT_EQ(s.openingFen, 100030);    // 0.10 + 0.20 + 1000.00
    EXPECT_EQ(s.categoriesCreated, QStringList{"金卡"});

    EXPECT_EQ(column(QStringLiteral("select 会员卡号,卡类别,会员姓名,性别,手机,会员生日,生日,积分,起用日期,引荐人卡号,引荐人姓名,"
                                    "地址,身份证号,口头挂失标志 from 会员卡信息 where 会员卡号<>'R1' order by 会员卡号")),
              (QStringList{
                  "N1|银卡|张三|男|13800138000|1990-05-01|5-1|12.35|2020-01-02|R1|老会员|东街1号|110101199001011|0",
                  "N2|金卡|李四|女|13900139000||3-8|0.2|2026-03-14|N1|张三|||0",
                  "N3|积分卡|王五|||||1000|2026-03-14|||||0",
                  "N4|积分卡|赵六|||||0|2026-03-14|||||0",
              }));
    // The member on file is left as it was.
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='R1'")), QStringLiteral("5"));

    EXPECT_EQ(column(QStringLiteral("select 编号,会员卡号,会员姓名,增减积分,日期,时间,经手人 from 流水记录 "
                                    "where 增减原因='期初导入' order by 编号")),
              (QStringList{"0000000042|N1|张三|12.35|2026-03-14|10:15:00|0001",
                           "0000000043|N2|李四|0.2|2026-03-14|10:15:00|0001",
                           "0000000044|N3|王五|1000|2026-03-14|10:15:00|0001"}));
    EXPECT_EQ(one(QStringLiteral("select round(sum(增减积分)*100) from 流水记录 where 增减原因='期初导入'")),
              QStringLiteral("101255"));
    EXPECT_EQ(column(QStringLiteral("select 编号,会员卡号,类别,金额,余额,备注 from 储值流水 where 类别='期初导入' order by 编号")),
              (QStringList{"0000000008|N1|期初导入|10|10|导入编号 0000000001",
                           "0000000009|N2|期初导入|20|20|导入编号 0000000001",
                           "0000000010|N3|期初导入|100000|100300|导入编号 0000000001"}));
    EXPECT_EQ(column(QStringLiteral("select 会员卡号,余额 from 储值余额 order by 会员卡号")),
              (QStringList{"N1|10", "N2|20", "N3|100300"}));
    EXPECT_EQ(storedvalue::booksOff(dm), QStringList());

    EXPECT_EQ(column(QStringLiteral("select 卡类别,积分比例,折扣,自动变卡下限,允许兑换礼品,允许返现金 from 卡类别 order by 卡类别")),
              (QStringList{"积分卡|1|100|0|0|0", "金卡|1|100||0|0", "银卡|2|95|100|0|0"}));
    EXPECT_EQ(column(QStringLiteral("select 编号,文件,文件类型,编码,行数,新增,更新,跳过,期初积分,期初储值,操作员,日期,时间 from 导入日志")),
              QStringList{"0000000001|会员资料.xlsx|xlsx||5|4|0|1|1012.55|100030|0001|2026-03-14|10:15:00"});
}

// A cancel half way through the write rolls everything back: no member, no
// ledger row, no balance, no category, no log row.
TEST_F(MemberImportTest, ACancelHalfWayWritesNothing)
{
    QStringList lines{"卡号\t姓名\t卡类别\t积分\t余额"};
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("K%1\t会员%1\t新类别\t10\t5").arg(i);
    const CheckResult c = check(lines);
    ASSERT_EQ(c.inserts, 40);
    const QString before = written();

    std::atomic<bool> cancel{false};
    QList<qint64> reported;
    Progress p;
    p.every = 10;
    p.cancel = &cancel;
    p.report = [&](qint64 rows, double share) {
        reported << rows;
        EXPECT_DOUBLE_EQ(share, double(rows) / 40);
        if (rows == 20)
            cancel = true;
    };
    EXPECT_EQ(importOf(c, nullptr, p), QStringLiteral("导入已取消，没有写入任何数据。"));
    EXPECT_EQ(reported, (QList<qint64>{10, 20}));
    EXPECT_EQ(written(), before);

    // The same check imports in full when left alone.
    cancel = false;
    p.report = {};
    Summary s;
    EXPECT_EQ(importOf(c, &s, p), QString());
    EXPECT_EQ(s.inserted, 40);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 会员卡信息 where 卡类别='新类别'")), QStringLiteral("40"));
}

// A cancel while the rows are read stops the check too.
TEST_F(MemberImportTest, ACancelWhileCheckingStopsTheCheck)
{
    QStringList lines{"卡号"};
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("K%1").arg(i);
    std::atomic<bool> cancel{true};
    Progress p;
    p.every = 10;
    p.cancel = &cancel;
    EXPECT_THROW(check(lines, {}, p), Cancelled);
}

// A card number on file: skipped, the member untouched; or updated, the
// particulars only (an empty cell keeps what is stored; points, stored
// value and category stay, no ledger row is written) with its team row.
TEST_F(MemberImportTest, ADuplicateIsSkippedOrItsParticularsUpdated)
{
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[性别],[地址],[手机],[会员生日],[生日],[积分]) "
                       "values ('VIP1','积分卡','旧名','女','旧地址','111','1980-01-02','1-2',7)"));
    run(QStringLiteral("insert into 储值流水([编号],[会员卡号],[类别],[金额],[余额]) values ('0000000001','VIP1','充值',300,300)"));
    run(QStringLiteral("insert into 储值余额([会员卡号],[余额]) values ('VIP1',300)"));
    run(QStringLiteral("insert into 团队([团队成员卡号],[团队成员姓名],[卡号],[姓名]) values ('VIP1','旧名','','')"));
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('REF','引荐人')"));
    const QStringList lines{"卡号\t姓名\t地址\t手机\t生日\t卡类别\t积分\t余额\t引荐人卡号",
                            "vip1\t新名\t\t#13900000000\t6月1日\t金卡\t99\t10\tref"};
    const QString member = QStringLiteral("select 会员卡号,卡类别,会员姓名,性别,地址,手机,会员生日,生日,积分,引荐人卡号,引荐人姓名 "
                                          "from 会员卡信息 where 会员卡号='VIP1'");
    const QString unchanged = QStringLiteral("VIP1|积分卡|旧名|女|旧地址|111|1980-01-02|1-2|7||");

    Summary s;
    const CheckResult skip = check(lines);
    EXPECT_EQ(skip.status, std::vector<RowStatus>{RowStatus::SkipDuplicate});
    ASSERT_EQ(importOf(skip, &s), QString());
    EXPECT_EQ(s.skipped, 1);
    EXPECT_EQ(s.inserted + s.updated, 0);
    EXPECT_EQ(column(member), QStringList{unchanged});

    Options update;
    update.duplicates = Options::Duplicates::Update;
    const CheckResult c = check(lines, update);
    EXPECT_EQ(c.status, std::vector<RowStatus>{RowStatus::Update});
    EXPECT_TRUE(c.problems.isEmpty());
    EXPECT_TRUE(c.unknownCategories.isEmpty()); // the category of an update is not used
    ASSERT_EQ(importOf(c, &s), QString());
    EXPECT_EQ(s.updated, 1);
    EXPECT_EQ(s.updatesWithBalances, 1);
    EXPECT_EQ(s.openingPoints + s.openingFen, 0);
    EXPECT_TRUE(summaryLines(s).contains(QStringLiteral("已有会员只更新了资料，积分、储值余额和卡类别没有改动。")));
    EXPECT_EQ(column(member), QStringList{"VIP1|积分卡|新名|女|旧地址|13900000000||6-1|7|REF|引荐人"});
    EXPECT_EQ(column(QStringLiteral("select 团队成员姓名,卡号,姓名 from 团队 where 团队成员卡号='VIP1'")),
              QStringList{"新名|REF|引荐人"});
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0"));
    EXPECT_EQ(column(QStringLiteral("select 会员卡号,余额 from 储值余额")), QStringList{"VIP1|300"});
    EXPECT_EQ(one(QStringLiteral("select count(*) from 储值流水")), QStringLiteral("1"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 卡类别 where 卡类别='金卡'")), QStringLiteral("0"));
}

// What another counter writes between the check and the import is found
// inside the import's transaction: nothing is written and the operator is
// told to check again.
TEST_F(MemberImportTest, AMemberRegisteredSinceTheCheckStopsTheImport)
{
    const CheckResult c = check({"卡号\t姓名\t积分", "N1\t张三\t5", "N2\t李四\t6"});
    ASSERT_EQ(c.inserts, 2);
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('n2','别处登记')"));
    const QString before = written();
    EXPECT_EQ(importOf(c), QStringLiteral("检查之后，数据库中的会员有了变动（可能是另一台电脑刚刚保存了会员），"
                                          "本次没有导入。请重新检查后再导入！"));
    EXPECT_EQ(written(), before);
}

// Mappings saved by name are shared through the database and follow the
// titles, not the columns' places; a title they do not know is matched as usual.
TEST_F(MemberImportTest, ASavedMappingFollowsTheTitlesWhereverTheyStand)
{
    Row titles;
    for (const char *t : {"编号", "客户", "电话", "其他"})
        titles.cells.push_back(text(QString::fromUtf8(t)));
    Mapping m = mappingForTitles(titles);
    EXPECT_EQ(m, (Mapping{Field::None, Field::None, Field::Mobile, Field::None}));
    m = {Field::CardNumber, Field::Name, Field::Phone, Field::None};
    ASSERT_EQ(refusalOf([&] { saveMappingSteps(dm, QStringLiteral("旧系统"), titles, m); }), QString());
    EXPECT_EQ(refusalOf([&] { saveMappingSteps(dm, QStringLiteral("  "), titles, m); }), QStringLiteral("请输入映射名称！"));

    Row reordered;
    for (const char *t : {"其他", " 电话 ", "客户", "编号", "积分"})
        reordered.cells.push_back(text(QString::fromUtf8(t)));
    EXPECT_EQ(savedMapping(dm, QStringLiteral("旧系统"), reordered),
              (Mapping{Field::None, Field::Phone, Field::Name, Field::CardNumber, Field::Points}));
    EXPECT_EQ(savedMappingNames(dm), QStringList{"旧系统"});

    // Saved again under the same name, it replaces the old one.
    m[2] = Field::Mobile;
    ASSERT_EQ(refusalOf([&] { saveMappingSteps(dm, QStringLiteral("旧系统"), titles, m); }), QString());
    EXPECT_EQ(savedMapping(dm, QStringLiteral("旧系统"), titles), m);
    ASSERT_EQ(refusalOf([&] { deleteMappingSteps(dm, QStringLiteral("旧系统")); }), QString());
    EXPECT_EQ(savedMappingNames(dm), QStringList());
}

// A prepared write stores its values as given on either engine: quotes, a
// "$2" inside a value or a literal, NULL, whole and real numbers.
TEST_F(MemberImportTest, APreparedWriteStoresItsValuesAsGiven)
{
    {
        core::Transaction tx(dm.ADOConnection1);
        const auto insert = dm.ADOConnection1.prepareWrite(
            "INSERT INTO \"会员卡信息\" (\"会员卡号\",\"会员姓名\",\"备注\",\"积分\",\"地址\") VALUES ($1,$2,$3,$4,'$2 ''x''')");
        insert->run({QStringLiteral("P1"), QStringLiteral("O'Brien $2"), core::WriteValue(), 12.35});
        insert->run({QStringLiteral("P2"), QStringLiteral("张三"), QStringLiteral("备注"), qint64(3)});
        tx.commit();
    }
    EXPECT_EQ(column(QStringLiteral("select 会员卡号,会员姓名,coalesce(备注,'NULL'),积分,地址 from 会员卡信息 order by 会员卡号")),
              (QStringList{"P1|O'Brien $2|NULL|12.35|$2 'x'", "P2|张三|备注|3|$2 'x'"}));
    // A statement's error is the engine's, and the transaction rolls back whole.
    try {
        core::Transaction tx(dm.ADOConnection1);
        const auto insert = dm.ADOConnection1.prepareWrite("INSERT INTO \"储值余额\" (\"会员卡号\",\"余额\") VALUES ($1,$2)");
        insert->run({QStringLiteral("P1"), qint64(5)});
        insert->run({QStringLiteral("p1"), qint64(6)});
        tx.commit();
        ADD_FAILURE() << "a second balance row for one card was taken";
    } catch (const core::DbError &) {
    }
    EXPECT_EQ(one(QStringLiteral("select count(*) from 储值余额")), QStringLiteral("0"));
}
