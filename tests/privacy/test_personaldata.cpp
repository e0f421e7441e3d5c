// A member's personal data on a fresh database, on the file and (with
// MEMBERDESK_TEST_SERVER) on a server: the export read back from the
// workbook, and the anonymisation with every total kept.
#include "core/database.h"
#include "core/schema.h"
#include "core/sqlquote.h"
#include "privacy/personaldata.h"
#include "tests/support/freshdb.h"
#include "tests/support/qtprint.h"

#include <QXmlStreamReader>
#include <zip.h>

using privacy::Stamp;

namespace {

// 张隐私 holds A100, which replaced OLD1, which replaced OLD0; the chain is
// written in other case than the member row. 李别人 (B200) was brought in by
// 张隐私. Every row carries a marker of its own (L1, C1 ...).
const char *const kFixture[] = {
    "insert into 会员卡信息([会员卡号],[会员姓名],[性别],[邮编],[会员生日],[生日],[地址],[固定电话],[手机],[积分],"
    "[引荐人卡号],[引荐人姓名],[备注],[身份证号]) values ('A100','张隐私','女','510000','1990-05-06','05-06',"
    "'广州市隐私路1号','02088889999','13900001111',50,'R1','老引荐','爱喝茶','440101199005060000')",
    "insert into 会员卡信息([会员卡号],[会员姓名],[手机],[积分],[引荐人卡号],[引荐人姓名]) values "
    "('B200','李别人','13800002222',5,'a100','张隐私')",
    "insert into 流水记录([编号],[会员卡号],[会员姓名],[增减积分],[日期],[时间]) values "
    "('L1','A100','张隐私',30,'2026-01-02','10:00:00'),('L2','old1','张隐私',20,'2025-06-01','09:00:00'),"
    "('L9','B200','李别人',5,'2026-01-03','10:00:00')",
    "insert into 消费记录([编号],[会员卡号],[会员姓名],[商品],[消费金额],[日期],[时间]) values "
    "('C1','A100','张隐私','剪发',88,'2026-01-02','10:00:00'),('C9','B200','李别人','洗发',20,'2026-01-03','10:00:00')",
    "insert into 储值流水([编号],[会员卡号],[会员姓名],[类别],[金额],[余额],[备注]) values "
    "('0000000001','A100','张隐私','充值',100000,100000,'S1'),('0000000002','B200','李别人','充值',50000,50000,'S9')",
    "insert into 储值余额([会员卡号],[余额]) values ('A100',100000),('B200',50000)",
    "insert into 会员套餐([套餐单号],[会员卡号],[会员姓名],[套餐名称],[总次数],[剩余次数],[价格]) values "
    "('P1','A100','张隐私','洗剪十次',10,7,50000),('P9','B200','李别人','护理五次',5,5,30000)",
    "insert into 套餐流水([编号],[套餐单号],[会员卡号],[会员姓名],[套餐名称],[类别],[次数],[剩余次数]) values "
    "('V1','P1','A100','张隐私','洗剪十次','消费',1,7),('V9','P9','B200','李别人','护理五次','购买',5,5)",
    "insert into 挂失记录([旧卡号],[新卡号],[会员姓名],[原有积分],[日期],[时间]) values "
    "('OLD0','old1','张隐私',10,'2024-01-01','08:00:00'),('OLD1','a100','张隐私',20,'2025-07-01','08:00:00'),"
    "('X9','B200','李别人',1,'2025-07-02','08:00:00')",
    "insert into 口头挂失记录([会员卡号],[会员姓名],[口头挂失日期],[挂失经手人]) values "
    "('OLD1','张隐私','2025-06-30','K1'),('B200','李别人','2025-06-30','K9')",
    "insert into 团队([团队成员卡号],[团队成员姓名],[卡号],[姓名]) values "
    "('A100','张隐私','R1','老引荐'),('B200','李别人','A100','张隐私'),('Z1','第三人','R1','老引荐')",
};

const QStringList kPersonal = {QStringLiteral("张隐私"), QStringLiteral("13900001111"), QStringLiteral("02088889999"),
                               QStringLiteral("广州市隐私路1号"), QStringLiteral("440101199005060000"),
                               QStringLiteral("爱喝茶"), QStringLiteral("1990-05-06")};

// A workbook's sheets: names in order, each sheet's rows as its cells' texts.
struct Book {
    QStringList names;
    QList<QList<QStringList>> sheets;
};

QByteArray entry(zip_t *z, const QString &name)
{
    zip_file_t *f = zip_fopen(z, name.toUtf8().constData(), 0);
    if (!f)
        return {};
    QByteArray out;
    char buf[8192];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0)
        out.append(buf, qsizetype(n));
    zip_fclose(f);
    return out;
}

Book readBook(const QString &path)
{
    Book book;
    int err = 0;
    zip_t *z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &err);
    if (!z)
        return book;
    QXmlStreamReader wb(entry(z, QStringLiteral("xl/workbook.xml")));
    while (wb.readNextStartElement() || !wb.atEnd())
        if (wb.isStartElement() && wb.name() == QLatin1String("sheet"))
            book.names << wb.attributes().value(QLatin1String("name")).toString();
    for (int i = 1; i <= book.names.size(); ++i) {
        QList<QStringList> rows;
        QXmlStreamReader x(entry(z, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i)));
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            if (x.name() == QLatin1String("row"))
                rows.append(QStringList());
            else if ((x.name() == QLatin1String("t") || x.name() == QLatin1String("v")) && !rows.isEmpty())
                rows.last() << x.readElementText();
        }
        book.sheets << rows;
    }
    zip_close(z);
    return book;
}

class PersonalDataTest : public FreshDatabaseTest {
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        for (const char *sql : kFixture)
            run(QString::fromUtf8(sql));
    }
    // Every figure the books keep, in one line.
    QString totals()
    {
        return one(QStringLiteral(
            "select (select sum(积分) from 会员卡信息) || '/' || (select sum(增减积分) from 流水记录) || '/' || "
            "(select sum(消费金额) from 消费记录) || '/' || (select sum(余额) from 储值余额) || '/' || "
            "(select sum(金额) from 储值流水) || '/' || (select sum(剩余次数) from 会员套餐) || '/' || "
            "(select sum(次数) from 套餐流水) || '/' || (select sum(原有积分) from 挂失记录) || '/' || "
            "(select count(*) from 团队) || '/' || (select count(*) from 会员卡信息)"));
    }
    // Every text cell of every table that holds one of `needles`, as table:text.
    QStringList found(const QStringList &needles)
    {
        QStringList hits;
        for (const QString &table : core::tableNames() + core::addedTableNames()) {
            core::TDM1::select(dm.ADOall, QStringLiteral("select * from ") + table);
            core::Query &rows = dm.ADOall;
            for (int r = 0; r < rows.recordCount(); ++r)
                for (int c = 0; c < rows.columnCount(); ++c)
                    for (const QString &n : needles)
                        if (rows.cellText(r, c).contains(n))
                            hits << table + u':' + rows.cellText(r, c);
        }
        hits.sort(); // a server keeps no row order
        return hits;
    }
    const Stamp stamp{QStringLiteral("0001"), QDateTime(QDate(2026, 3, 14), QTime(10, 15, 0))};
};

} // namespace

// The chain of replaced cards is followed both ways whatever the case of
// its card numbers; an unknown card has none.
TEST_F(PersonalDataTest, TheMemberHoldsEveryCardOfItsReplacementChain)
{
    EXPECT_EQ(privacy::memberCards(dm, QStringLiteral("a100")),
              (QStringList{QStringLiteral("A100"), QStringLiteral("OLD1"), QStringLiteral("OLD0")}));
    EXPECT_EQ(privacy::memberCards(dm, QStringLiteral("B200")), (QStringList{QStringLiteral("B200"), QStringLiteral("X9")}));
    EXPECT_TRUE(privacy::memberCards(dm, QStringLiteral("NONE")).isEmpty());
}

// Each sheet holds the member's rows, from the old cards too, under the
// column titles, and none of another member's; the export is logged.
TEST_F(PersonalDataTest, TheWorkbookHoldsEveryRowNamingTheMemberAndNoOther)
{
    const QString path = dir.filePath(QStringLiteral("张隐私.xlsx"));
    privacy::exportMemberData(dm, QStringLiteral("a100"), path, stamp);
    const Book book = readBook(path);
    const struct {
        const char *sheet;
        const char *title; // one of its column titles
        QStringList present, absent;
    } cases[] = {
        {"会员资料", "身份证号", {"440101199005060000"}, {"李别人"}},
        {"积分流水", "增减积分", {"L1", "L2"}, {"L9"}},
        {"消费记录", "消费金额", {"C1"}, {"C9"}},
        {"储值流水", "余额", {"S1"}, {"S9"}},
        {"套餐", "剩余次数", {"P1"}, {"P9"}},
        {"套餐流水", "套餐单号", {"V1"}, {"V9"}},
        {"挂失更换", "旧卡号", {"OLD0", "OLD1"}, {"X9"}},
        {"口头挂失", "挂失经手人", {"K1"}, {"K9"}},
        {"引荐", "引荐人卡号", {"R1", "B200", "会员卡信息"}, {"第三人"}},
    };
    QStringList names;
    for (const auto &c : cases)
        names << QString::fromUtf8(c.sheet);
    ASSERT_EQ(book.names, names);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        const QList<QStringList> &rows = book.sheets[i];
        ASSERT_FALSE(rows.isEmpty()) << c.sheet;
        EXPECT_TRUE(rows.first().contains(QString::fromUtf8(c.title))) << c.sheet;
        EXPECT_EQ(rows.size() - 1, c.present.size()) << c.sheet;
        QStringList cells;
        for (const QStringList &r : rows)
            cells << r;
        for (const QString &p : c.present)
            EXPECT_TRUE(cells.contains(p)) << c.sheet << ' ' << p.toStdString();
        for (const QString &a : c.absent)
            EXPECT_FALSE(cells.contains(a)) << c.sheet << ' ' << a.toStdString();
    }
    EXPECT_EQ(one(QStringLiteral("select 会员卡号 || '/' || 操作 || '/' || 文件 || '/' || 操作员 || '/' || 日期 from 隐私日志")),
              QStringLiteral("A100/导出/张隐私.xlsx/0001/2026-03-14"));
}

// An unknown card, or a folder that cannot take the file, is refused with
// nothing written and nothing logged.
TEST_F(PersonalDataTest, AnExportThatCannotBeMadeLeavesNoFileAndNoLog)
{
    const struct { const char *card; QString path; const char *refusal; } cases[] = {
        {"NONE", dir.filePath(QStringLiteral("x.xlsx")), "此卡号不存在！"},
        {"A100", dir.filePath(QStringLiteral("missing/x.xlsx")), "无法写入文件"},
    };
    for (const auto &c : cases) {
        QString refusal;
        try {
            privacy::exportMemberData(dm, QString::fromUtf8(c.card), c.path, stamp);
        } catch (const core::Refusal &r) {
            refusal = r.text();
        }
        EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.refusal))) << refusal.toStdString();
        EXPECT_FALSE(QFile::exists(c.path));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".xlsx")), QStringList());
    EXPECT_EQ(one(QStringLiteral("select count(*) from 隐私日志")), QStringLiteral("0"));
}

// Afterwards the member's name, phones, address, identity number, note and
// birthday are nowhere in the database, the searches by name and phone find
// nothing, every total is as it was, the other member keeps its own data,
// and the log has the row.
TEST_F(PersonalDataTest, AnonymisingRemovesThePersonalDataEverywhereAndKeepsTheBooks)
{
    const QString before = totals();
    const QStringList others{QStringLiteral("李别人"), QStringLiteral("13800002222"), QStringLiteral("老引荐")};
    const QStringList othersBefore = found(others);
    ASSERT_FALSE(found(kPersonal).isEmpty());
    privacy::anonymiseMember(dm, QStringLiteral("a100"), stamp);
    EXPECT_EQ(found(kPersonal), QStringList());
    EXPECT_EQ(totals(), before);
    for (const auto &[column, typed] : {std::pair{"会员姓名", "张隐私"}, std::pair{"手机", "1390000"},
                                        std::pair{"固定电话", "8888"}})
        EXPECT_EQ(one(QStringLiteral("select count(*) from 会员卡信息 where %1 like %2")
                          .arg(QString::fromUtf8(column), core::qContains(QString::fromUtf8(typed)))),
                  QStringLiteral("0"))
            << column;
    EXPECT_EQ(one(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号='A100'")), QStringLiteral("已匿名"));
    EXPECT_EQ(found(others), othersBefore);
    EXPECT_EQ(one(QStringLiteral("select 会员卡号 || '/' || 操作 || '/' || 操作员 || '/' || 时间 from 隐私日志")),
              QStringLiteral("A100/匿名化/0001/10:15:00"));
}

// A step that fails takes the whole anonymisation back; an unknown card
// is refused.
TEST_F(PersonalDataTest, AnAnonymisationThatFailsChangesNothing)
{
    EXPECT_EQ(refusalOf([&] { privacy::anonymiseSteps(dm, QStringLiteral("NONE"), stamp); }), QStringLiteral("此卡号不存在！"));
    testdb::refuse(dm.ADOConnection1, QStringLiteral("no_log"), QStringLiteral("before insert"), QStringLiteral("隐私日志"),
                   QStringLiteral("日志已满"));
    const QStringList before = found(kPersonal);
    EXPECT_THROW(privacy::anonymiseMember(dm, QStringLiteral("A100"), stamp), core::DbError);
    EXPECT_EQ(found(kPersonal), before);
}
