/*
 * Tests core::translateAccessSql, which rewrites Jet-style SQL for SQLite or PostgreSQL. A table
 * of hand-written cases pairs each input with its expected SQLite and PostgreSQL output, grouped
 * by the construct being rewritten: true/false, [name], "text", #date#, digit column names in
 * UPDATE, delete forms, unary plus, &, like and quoted numbers. A second, randomized test builds
 * thousands of statements from fragments for each dialect. It splits each output into
 * single-quoted literals and outside text with splitLiterals, then checks that literals come
 * through unchanged and that no Jet-only token remains outside them.
 */
#include "core/sqldialect.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <random>
#include <string>
#include <vector>

namespace {

using core::SqlDialect;

// One table row. Leaving expected or postgres null lets a row state only what differs from the
// input or from the SQLite result.
struct Case
{
    // Used as the gtest case name, so it must stay unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *input;
    const char *expected; // SQLite; nullptr: the statement must come back unchanged
    const char *postgres = nullptr; // nullptr: the same as for SQLite
};

// Makes gtest print a failing parameter as its name instead of raw struct bytes.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

class TranslateAccessSql : public testing::TestWithParam<Case>
{};

// Each row is translated twice, once with the default dialect checked against the SQLite
// expectation and once with SqlDialect::Postgres.
TEST_P(TranslateAccessSql, Translates)
{
    const Case &c = GetParam();
    const QString in = QString::fromUtf8(c.input);
    // A null expected means the input itself, so "plain_select" expects its own text back.
    const QString expected = c.expected ? QString::fromUtf8(c.expected) : in;
    // A null postgres falls back to the SQLite result, not the input; "true_in_set" therefore
    // expects -1 for both dialects.
    const QString postgres = c.postgres ? QString::fromUtf8(c.postgres) : expected;

    const QString sqlite = core::translateAccessSql(in);
    EXPECT_EQ(sqlite.toStdString(), expected.toStdString()) << "SQLite";
    const QString server = core::translateAccessSql(in, SqlDialect::Postgres);
    EXPECT_EQ(server.toStdString(), postgres.toStdString()) << "PostgreSQL";

    // Untouched statements are handed back without a copy.
    if (expected == in) {
        // QString copies share their buffer, so equal constData pointers show that the returned
        // string is the input's own data rather than a rebuilt equal copy.
        EXPECT_EQ(sqlite.constData(), in.constData()) << "SQLite";
    }
    if (postgres == in) {
        EXPECT_EQ(server.constData(), in.constData()) << "PostgreSQL";
    }
}

// Each group lists cases that must change and cases where a trigger sits inside a literal, word or
// bracket and must be left alone.
const Case kCases[] = {
    // Statements that need nothing.
    {"empty", "", nullptr},
    {"plain_select", "select max(编号) as 最大编号 from 流水记录", nullptr},
    {"sum_no_space_before_as", "select sum(消费金额)as zongjine from 消费记录 where 会员卡号 ='0001'", nullptr},
    {"binary_plus_text", "update 会员卡信息 set 积分=积分+'12.5' where 会员卡号='A1'", nullptr,
     "update 会员卡信息 set 积分=积分+CAST('12.5' AS double precision) where 会员卡号='A1'"},
    {"literal_with_every_trigger",
     "insert into t values('[a] #2024-1-1# true 1=2 delete x from y =+''z'' & \"q\"')", nullptr},
    {"unterminated_literal", "select * from t where a='it''s [x] true & #1/2/2024#", nullptr},
    {"crlf_untouched", "select a,\r\n b\r\nfrom t\r\n", nullptr},

    // true / false.
    {"true_in_set", "update 会员卡信息 set 口头挂失标志=true where 会员卡号='A1'",
     "update 会员卡信息 set 口头挂失标志=-1 where 会员卡号='A1'"},
    {"case_variants", "select * from t where a=TRUE or b=False or c=tRuE",
     "select * from t where a=-1 or b=0 or c=-1"},
    {"true_inside_words", "select trueValue, 真true, true_1, false2, xfalse, 积分true from t", nullptr},
    {"true_in_brackets_and_literals", "select [true] from t where a='true' and b=\"false\"",
     "select \"true\" from t where a='true' and b='false'"},
    {"true_after_minus", "select -true, - true from t", "select -(-1), - -1 from t"},

    // [name] and "text".
    {"brackets_and_true_values",
     "insert into 操作员([操作员],[姓名],[1],[2],[26])\r\nvalues('0001','系统管理员',true,true,false)",
     "insert into 操作员(\"操作员\",\"姓名\",\"1\",\"2\",\"26\")\r\nvalues('0001','系统管理员',-1,-1,0)"},
    {"bracket_with_slash", "insert into 流水记录([退/换货说明],[编号]) values ('a','0000000001')",
     "insert into 流水记录(\"退/换货说明\",\"编号\") values ('a','0000000001')"},
    {"bracket_with_space_and_quote", "select [会员 姓名], [a\"b] from t", "select \"会员 姓名\", \"a\"\"b\" from t"},
    {"unterminated_bracket", "select [abc from t where a=1", nullptr},
    {"double_quoted_text", "select * from t where a=\"x\" and b=\"it's\" and c=\"say \"\"hi\"\"\" and d=\"\"",
     "select * from t where a='x' and b='it''s' and c='say \"hi\"' and d=''"},
    {"double_quoted_keeps_triggers", "select \"[a] #2024-1-1# & true\" from t",
     "select '[a] #2024-1-1# & true' from t"},
    {"unterminated_double_quote", "select \"abc from t", nullptr},

    // #date#.
    {"date_range", "select * from 流水记录 where 日期 between #2024-01-01# and #2024-12-31#",
     "select * from 流水记录 where 日期 between '2024-01-01' and '2024-12-31'"},
    {"date_forms", "select #2024-1-5#, #2024/3/7#, #3/7/2024#, #12/31/2024#, #2024-11-30#",
     "select '2024-01-05', '2024-03-07', '2024-03-07', '2024-12-31', '2024-11-30'"},
    {"date_with_time", "where d>=#2024-3-1 10:00:00# and d<#3/1/2024 9:05# and e=#2024-03-01 1:02:03 PM#",
     "where d>='2024-03-01 10:00:00' and d<'2024-03-01 09:05:00' and e='2024-03-01 13:02:03'"},
    {"leap_day", "select #2024-2-29#", "select '2024-02-29'"},
    {"hash_not_a_date",
     "select #abc#, #2023-2-29#, #2024-13-01#, #24-1-1#, #2024-1-1 25:00#, #2024-1/1#, #true# from t", nullptr},
    {"lone_hash", "select a # b, 'x#y' & true from t", "select a # b, 'x#y' || -1 from t"},
    {"hash_does_not_swallow_literal", "select '#', #2024-1-1# from t", "select '#', '2024-01-01' from t"},

    // Digit column names in an UPDATE's set list.
    {"digit_columns_over_crlf",
     "update 操作员 set 操作员='0001',姓名='x',1='-1',2='0',14='0',\r\n15='-1',26='0' where 操作员='0001'",
     "update 操作员 set 操作员='0001',姓名='x',\"1\"='-1',\"2\"='0',\"14\"='0',\r\n\"15\"='-1',\"26\"='0' where "
     "操作员='0001'"},
    {"digit_column_first_and_spaced", "UPDATE t SET 3 = true , \r\n 4\t=false WHERE x=1",
     "UPDATE t SET \"3\" = -1 , \r\n \"4\"\t=0 WHERE x=1"},
    {"digits_that_are_values", "update t set 积分=积分+5, a=1 where x=1 and 2=2", nullptr},
    {"digits_after_set_list", "update t set a=1 where 1=1", nullptr},
    {"digits_inside_subquery",
     "update t set a=(select max(b) from u where 1=1, 2=2), 5=6 where 7=8",
     "update t set a=(select max(b) from u where 1=1, 2=2), \"5\"=6 where 7=8"},
    {"digits_outside_update", "insert into t values(1,2); select 1=1, 2 from t", nullptr},
    {"digit_not_assigned", "update t set 12+3=4, 5 ='x'", "update t set 12+3=4, \"5\" ='x'"},

    // delete forms.
    {"delete_plain", "delete  from 挂失记录 ", nullptr},
    {"delete_named_table", "delete 口头挂失记录 from 口头挂失记录 where 口头挂失日期<#2024-03-01#",
     "delete from 口头挂失记录 where 口头挂失日期<'2024-03-01'"},
    {"delete_star", "delete * from X", "delete from X"},
    {"delete_qualified_star", "DELETE t.*\r\nFROM t WHERE a=true", "DELETE FROM t WHERE a=-1"},
    {"delete_bracketed", "Delete [挂失 记录] From [挂失 记录]", "Delete From \"挂失 记录\""},
    {"delete_literal_is_no_table", "delete 'x' from t", nullptr},
    {"delete_keyword_elsewhere", "select delete_flag from t where x='delete a from b'", nullptr},

    // Unary plus before text.
    {"unary_plus_team", "update 团队 set 团队成员姓名=+'x',卡号=+'y' where 团队成员卡号='z'",
     "update 团队 set 团队成员姓名='x',卡号='y' where 团队成员卡号='z'"},
    {"unary_plus_card", "update 会员卡信息 set 会员卡号=+'123',会员姓名=+'王'",
     "update 会员卡信息 set 会员卡号='123',会员姓名='王'"},
    {"unary_plus_contexts",
     "+'a' values(+'b', + \"c\") select +'d' where x<>+'e' and +'f' or (+'g')",
     "'a' values('b',  'c') select 'd' where x<>'e' and 'f' or ('g')"},
    {"binary_plus_kept", "select 积分+'5', (a)+'5', 'a'+'b', [x]+'1', 5 +'1', \"q\"+'r', #2024-1-1#+'s'",
     "select 积分+'5', (a)+'5', 'a'+'b', \"x\"+'1', 5 +'1', 'q'+'r', '2024-01-01'+'s'",
     "select 积分+CAST('5' AS double precision), (a)+CAST('5' AS double precision), 'a'+'b', "
     "\"x\"+CAST('1' AS double precision), 5 +CAST('1' AS double precision), 'q'+'r', '2024-01-01'+'s'"},
    {"unary_plus_before_number", "update t set a=+5, b=+c", nullptr},

    // & concatenation.
    {"ampersand", "select 姓名 & '先生' &[称呼]&\"x\" from t where a='&'",
     "select 姓名 || '先生' ||\"称呼\"||'x' from t where a='&'"},
    {"ampersand_in_bracket", "select [a&b] from t", "select \"a&b\" from t"},

    // The program's own statements; Chinese names stay bare for PostgreSQL.
    {"posting_add", "update 会员卡信息 set 积分=积分+'5' where 会员卡号='0002'", nullptr,
     "update 会员卡信息 set 积分=积分+CAST('5' AS double precision) where 会员卡号='0002'"},
    {"posting_debit", "update 会员卡信息 set 积分=积分-'12.5' where 会员卡号='A1'", nullptr,
     "update 会员卡信息 set 积分=积分-CAST('12.5' AS double precision) where 会员卡号='A1'"},
    {"threshold_list", "select * from 会员卡信息 where 积分-'-1'>0", nullptr,
     "select * from 会员卡信息 where 积分-CAST('-1' AS double precision)>0"},
    {"threshold_with_blanks", "select * from 会员卡信息 where 积分- ' 100 ' >=0", nullptr,
     "select * from 会员卡信息 where 积分- CAST(' 100 ' AS double precision) >=0"},
    {"member_lookups",
     "select count(*) as 次数 from 流水记录 where 会员卡号 ='0001';select sum(消费金额)as zongjine from 消费记录 "
     "where 会员卡号 ='0001'",
     nullptr},
    {"birthdays", "select * from 会员卡信息 where (生日='6-5')or(生日='6-6')", nullptr},
    {"reset_points", "update 会员卡信息 set 积分=0", nullptr},
    {"item_search", "select 兑换项目,兑换积分 from 兑换项目 where 兑换项目 like '%a\\_b\\\\%' escape '\\'", nullptr,
     "select 兑换项目,兑换积分 from 兑换项目 where 兑换项目 ilike '%a\\_b\\\\%' escape '\\'"},
    {"product_search",
     "select 所属类别,商品编号,商品名称,单位,预设单价 from 商品档案 where (商品编号 like '%12%' escape '\\')or(商品名称 "
     "like '%12%' escape '\\')",
     nullptr,
     "select 所属类别,商品编号,商品名称,单位,预设单价 from 商品档案 where (商品编号 ilike '%12%' escape '\\')or(商品名称 "
     "ilike '%12%' escape '\\')"},
    {"new_member_with_referrer",
     "insert into 流水记录([会员卡号],[会员姓名],[增减积分],[增减原因],[日期],[时间],[经手人]) values "
     "('0003','李','5','引荐积分','2024-03-01','10:00:00','0001')",
     "insert into 流水记录(\"会员卡号\",\"会员姓名\",\"增减积分\",\"增减原因\",\"日期\",\"时间\",\"经手人\") values "
     "('0003','李','5','引荐积分','2024-03-01','10:00:00','0001')"},

    // like -> ilike, for PostgreSQL only.
    {"like_forms", "select * from t where a not like 'x%' and b LIKE 'y' or(c NOT Like'z')", nullptr,
     "select * from t where a not ilike 'x%' and b ILIKE 'y' or(c NOT ILike'z')"},
    {"like_forms_jet", "select * from t where c Like \"z\"", "select * from t where c Like 'z'",
     "select * from t where c ILike 'z'"},
    {"like_not_a_keyword", "select [like], 积分like, likely, alike, like_1 from t where a='like' and b=\"not like\"",
     "select \"like\", 积分like, likely, alike, like_1 from t where a='like' and b='not like'"},
    // PostgreSQL's like takes a backslash as escape by default; Jet and
    // SQLite do not.
    {"like_backslash_without_escape",
     "select * from t where (a like 'C:\\d%') and b like 'x\\y' or c like '\\' order by a; select 1 where a like '\\'",
     nullptr,
     "select * from t where (a ilike 'C:\\d%' escape '') and b ilike 'x\\y' escape '' or c ilike '\\' escape '' "
     "order by a; select 1 where a ilike '\\' escape ''"},
    {"like_backslash_jet_string", "select * from t where c like \"\\\"", "select * from t where c like '\\'",
     "select * from t where c ilike '\\' escape ''"},
    {"like_backslash_with_escape_or_expression",
     "select * from t where a like 'x\\%' ESCAPE '!' or b like 'x\\' || c or d like e || '\\'", nullptr,
     "select * from t where a ilike 'x\\%' ESCAPE '!' or b ilike 'x\\' || c or d ilike e || '\\'"},

    // A quoted number in arithmetic is cast for PostgreSQL; compared or
    // assigned ones are left to the column's type.
    {"quoted_number_operands",
     "select '5'+积分, '12.5' * 2, 积分/'1e3', 积分*'.5', '5.'-1, 积分+'+2', 积分-'1E-3', '5'+'3' from t", nullptr,
     "select CAST('5' AS double precision)+积分, CAST('12.5' AS double precision) * 2, 积分/CAST('1e3' AS double "
     "precision), 积分*CAST('.5' AS double precision), CAST('5.' AS double precision)-1, 积分+CAST('+2' AS double "
     "precision), 积分-CAST('1E-3' AS double precision), CAST('5' AS double precision)+CAST('3' AS double precision) "
     "from t"},
    {"quoted_number_unary_minus", "select -'5', - '12.5', 积分- -'3' from t", nullptr,
     "select -CAST('5' AS double precision), - CAST('12.5' AS double precision), 积分- -CAST('3' AS double precision) "
     "from t"},
    {"quoted_number_after_dropped_plus", "update t set a=+'5', b=积分- +'3', c=积分*+\"2\", d=(+'4')",
     "update t set a='5', b=积分- '3', c=积分*'2', d=('4')",
     "update t set a='5', b=积分- CAST('3' AS double precision), c=积分*CAST('2' AS double precision), d=('4')"},
    {"quoted_number_jet_string", "update t set 积分=积分+\"5\" where a=\"5\"", "update t set 积分=积分+'5' where a='5'",
     "update t set 积分=积分+CAST('5' AS double precision) where a='5'"},
    {"quoted_number_compared_or_assigned",
     "update 操作员 set 1='-1', 积分='5' where 积分>='100' and 会员卡号='0001' and x between '1' and '2' or y in "
     "('3','4'); insert into t values('5', '12.5')",
     "update 操作员 set \"1\"='-1', 积分='5' where 积分>='100' and 会员卡号='0001' and x between '1' and '2' or y in "
     "('3','4'); insert into t values('5', '12.5')"},
    {"quoted_number_concatenated", "select '5'||'3', '5'&'3', 积分&'3' from t",
     "select '5'||'3', '5'||'3', 积分||'3' from t"},
    {"quoted_not_a_number",
     "select 积分+'1.2.3', 积分+'1e', 积分+'.', 积分+'12a', 积分+'', 积分+'--1', 积分+'1 2', 积分+'+-1', 积分+'５', "
     "积分+'1e+', 积分+'５.0', 积分+'1''' from t",
     nullptr},
    {"quoted_number_backslash_kept", "insert into t values('C:\\a\\', 'x\\''y', \"\\\")",
     "insert into t values('C:\\a\\', 'x\\''y', '\\')"},
    {"date_is_no_number", "select #2024-1-1#+1, 积分-#3/1/2024# from t", "select '2024-01-01'+1, 积分-'2024-03-01' from t"},
    {"unterminated_number_literal", "select 积分+'5", nullptr},
};

// The lambda names each instance after Case::name, so a failure reads as
// Cases/TranslateAccessSql.Translates/<name>.
INSTANTIATE_TEST_SUITE_P(Cases, TranslateAccessSql, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Splits a translated statement into its single-quoted literals, as written
// (with '' kept), and the text outside them. Double-quoted identifiers are
// stepped over so a quote inside them is not taken for a literal.
struct Literal
{
    // The characters between the quotes; a doubled '' stays doubled, so it matches the expected
    // lists in their escaped form.
    QString text;
    qsizetype begin; // the opening quote
    qsizetype end; // past the closing quote
};

struct Split
{
    // In order of appearance, which is what the random test compares against its expected list.
    QList<Literal> literals;
    // Everything not inside a single-quoted literal, including double-quoted identifiers with
    // their quotes.
    QString outside;
};

// One left-to-right scan: an opening quote starts a run that ends at the next matching quote not
// followed by another one.
Split splitLiterals(const QString &sql)
{
    Split split;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            // A doubled quote is stepped over as a pair. In 'it''s', j reaches the first ' of ''
            // and jumps 2, stopping only at the final '. An unterminated run goes to the end of
            // the string.
            while (j < n && !(sql[j] == c && (j + 1 >= n || sql[j + 1] != c)))
                j += sql[j] == c ? 2 : 1;
            // Only single-quoted runs become literals; end is j + 1, just past the closing quote.
            if (c == u'\'')
                split.literals.append({sql.mid(i + 1, j - i - 1), i, j + 1});
            else
                split.outside += sql.mid(i, j + 1 - i);
            // After an unterminated run j equals n, so i becomes n + 1 and the loop ends.
            i = j + 1;
        } else {
            split.outside += c;
            ++i;
        }
    }
    return split;
}

// The nearest character before / after position i that is not white space.
QChar charBefore(const QString &s, qsizetype i)
{
    // i is an exclusive bound, so s[i] itself is never inspected.
    while (i > 0 && s[i - 1].isSpace())
        --i;
    // A null QChar means only white space lies before i; isArithmetic returns false for it.
    return i > 0 ? s[i - 1] : QChar();
}

QChar charAfter(const QString &s, qsizetype i)
{
    while (i < s.size() && s[i].isSpace())
        ++i;
    // As charBefore, but s[i] itself is the first character inspected.
    return i < s.size() ? s[i] : QChar();
}

// The four operators that make a quoted number an arithmetic operand in the PostgreSQL checks.
bool isArithmetic(QChar c) { return c == u'+' || c == u'-' || c == u'*' || c == u'/'; }

// Parameterized by dialect so the same random statements run for SQLite and PostgreSQL.
class TranslateAccessSqlRandom : public testing::TestWithParam<SqlDialect>
{};

// Builds statements from random fragments with random string literals full of
// trigger characters and words, and checks that every literal comes out
// exactly as it went in (double-quoted texts and dates turned into their
// single-quoted form), and that no Jet-only token survives outside them.
// For PostgreSQL also: no bare like is left, and exactly the quoted numbers
// standing beside + - * / are cast.
TEST_P(TranslateAccessSqlRandom, LiteralsSurviveUnchanged)
{
    const SqlDialect dialect = GetParam();
    const bool postgres = dialect == SqlDialect::Postgres;
    // Fragments placed outside literals: keywords in mixed case, operators, true/false, digit
    // names, brackets and like words, so the translator rewrites them among the literals.
    const std::vector<const char *> plain = {
        "会员卡号", "积分", "abc", "trueValue", "真true", "x1", "_t", "select", "update", "set", "where",
        "delete", "from", "and", "or", "not", "values", "insert", "into", "SET", "Where", "=", "<", ">",
        "<>", "<=", ">=", ",", "(", ")", "+", "-", "*", "/", "&", ".", "true", "false", "TRUE", "False", "1",
        "26", "0001", "12.5", "[名称]", "[1]", "[a b]", "[退/换货说明]", "like", "LIKE", "积分like",
    };
    // Pieces joined into literal text. "''" is the only piece holding a single quote, so every
    // built text keeps its quotes paired and the literal stays closed.
    const std::vector<const char *> literalPieces = {
        "''", "#", "[", "]", "\"", "+", "&", "true", "false", "TRUE", "set", "delete", "from", "1", "26",
        "=", "\r\n", " ", "积分", "会员", "#2024-1-1#", "a", ",", "=+", "*", "\\", "like", "12.5", "-", ".",
    };
    // Mixed valid and invalid numbers. Against the number pattern below, "1.2.3", "1e" and "-" do
    // not match; " 7 ", "+2" and "1E-2" do.
    const std::vector<const char *> numbers = {"5",  "12.5", "-3", " 7 ", "1e3", ".5",
                                               "0001", "+2", "1.2.3", "1e", "-", "1E-2"};
    // Openings that put the following fragments into an UPDATE set list, a delete or an insert's
    // values.
    const std::vector<const char *> openings = {"update 操作员 set", "UPDATE t SET", "delete", "delete x", "select",
                                                "insert into t values("};
    // The empty separator lets plain fragments touch, as in 积分like or x1true.
    const std::vector<const char *> separators = {" ", "\r\n", "\t", "  ", ""};
    struct Date
    {
        const char *jet;
        const char *stored;
    };
    // Each Jet date paired with the single-quoted text expected in the output; the last one also
    // checks time padding to seconds.
    const Date dates[] = {{"#2024-1-5#", "2024-01-05"}, {"#3/7/2024#", "2024-03-07"},
                          {"#2024/12/31#", "2024-12-31"}, {"#2024-02-29 8:30#", "2024-02-29 08:30:00"}};
    // Optional ASCII white space, an optional sign, digits with an optional point or a point with
    // digits, then an optional exponent. "5." matches; "1e" and "." do not.
    const QRegularExpression number(
        QStringLiteral(R"(^[ \t\n\v\f\r]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t\n\v\f\r]*$)"));
    // With Unicode properties a Chinese character counts as \w, so 积分like and the like inside
    // ilike do not match; only a standalone like does.
    const QRegularExpression bareLike(QStringLiteral(R"((?<!\w)like(?!\w))"),
                                      QRegularExpression::CaseInsensitiveOption
                                          | QRegularExpression::UseUnicodePropertiesOption);
    const QString castOpen = QStringLiteral("CAST(");
    const QString castClose = QStringLiteral(" AS double precision)");
    // The form the PostgreSQL output uses between an ilike pattern and the empty escape literal.
    const QString addedEscape = QStringLiteral(" escape ");

    // A fixed seed makes every run build the same 5000 statements, so a failure can be reproduced.
    std::mt19937 rng(20240301);
    // Uniform index in [0, size - 1]; every call passes a non-empty container.
    auto pick = [&rng](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng); };
    // Between 0 and 8 pieces, so an empty literal can occur.
    auto randomText = [&] {
        QString text;
        for (std::size_t k = pick(9); k > 0; --k)
            text += QString::fromUtf8(literalPieces[pick(literalPieces.size())]);
        return text;
    };
    // Turns '' back into ' and doubles each ", so text a''b" becomes "a'b""".
    auto jetQuoted = [](QString text) { // text written with '', as in the output
        text.replace(QStringLiteral("''"), QStringLiteral("'"));
        text.replace(u'"', QStringLiteral("\"\""));
        return u'"' + text + u'"';
    };

    for (int iteration = 0; iteration < 5000; ++iteration) {
        QString sql;
        QStringList expected;
        // Remembers whether the previous fragment was plain, so an empty separator is used only
        // between two plain fragments.
        bool lastWasPlain = false;
        // Half the statements start with an opening; the rest start straight with fragments.
        if (pick(2) == 0) {
            sql = QString::fromUtf8(openings[pick(openings.size())]);
            lastWasPlain = true;
        }
        // One to twenty fragments per statement.
        for (std::size_t f = 1 + pick(20); f > 0; --f) {
            // Kinds 0-5 are plain, 6, 7 and 10 single-quoted, 8 and 11 double-quoted, 9 a date; 10
            // and 11 use numbers, the rest random text.
            const std::size_t kind = pick(12);
            // Quoted fragments must not touch, or '' / "" would join them.
            const bool isPlain = kind < 6;
            if (!sql.isEmpty()) {
                const char *sep = separators[pick(separators.size())];
                // A non-empty separator is always used; an empty one is replaced by a space unless
                // both neighbours are plain.
                sql += QString::fromUtf8(*sep || (isPlain && lastWasPlain) ? sep : " ");
            }
            lastWasPlain = isPlain;
            if (isPlain) {
                sql += QString::fromUtf8(plain[pick(plain.size())]);
            } else if (kind < 8 || kind == 10) {
                const QString text = kind == 10 ? QString::fromUtf8(numbers[pick(numbers.size())]) : randomText();
                sql += u'\'' + text + u'\'';
                // A single-quoted literal is expected back exactly as written.
                expected << text;
            } else if (kind == 8 || kind == 11) {
                QString text = kind == 11 ? QString::fromUtf8(numbers[pick(numbers.size())]) : randomText();
                sql += jetQuoted(text);
                // The expected single-quoted form: undo the '' of the random text, then double
                // every '. For x''y the input is "x'y" and the expected literal text is x''y
                // again.
                text.replace(QStringLiteral("''"), QStringLiteral("'"));
                text.replace(u'\'', QStringLiteral("''"));
                expected << text;
            } else {
                // Dates are expected as their single-quoted stored form, in the same order as the
                // other literals.
                const Date &d = dates[pick(std::size(dates))];
                sql += QString::fromUtf8(d.jet);
                expected << QString::fromUtf8(d.stored);
            }
        }

        const QString out = core::translateAccessSql(sql, dialect);
        const Split split = splitLiterals(out);
        // Built lazily so the input and output text is only formatted for a failing assertion.
        const auto context = [&] { return "input: " + sql.toStdString() + "\noutput: " + out.toStdString(); };
        QStringList literals;
        for (qsizetype k = 0; k < split.literals.size(); ++k) {
            const Literal &literal = split.literals[k];
            // escape '' is added only right after an ilike pattern holding a
            // backslash; the input never says escape.
            if (postgres && literal.text.isEmpty() && out.left(literal.begin).endsWith(addedEscape)) {
                // The empty escape literal must follow a pattern literal, so it cannot be first.
                ASSERT_GT(k, 0) << context();
                const Literal &pattern = split.literals[k - 1];
                // Nothing but " escape " may sit between the pattern's closing quote and the empty
                // literal.
                ASSERT_EQ(pattern.end + addedEscape.size(), literal.begin) << context();
                ASSERT_TRUE(pattern.text.contains(u'\\')) << context();
                // The pattern itself must come right after ilike, ignoring white space.
                ASSERT_TRUE(out.left(pattern.begin).trimmed().endsWith(QStringLiteral("ilike"), Qt::CaseInsensitive))
                    << context();
                continue;
            }
            literals << literal.text;
        }
        // Order matters: every built literal must appear once, in sequence, with nothing added
        // beyond the skipped escape literals.
        ASSERT_EQ(literals, expected) << context();
        // Outside the literals no Jet concatenation, bracket or date marker may remain;
        // double-quoted identifiers count as outside, which is why a bracket inside a name like
        // [a&b] must not turn into one.
        ASSERT_FALSE(split.outside.contains(u'&') || split.outside.contains(u'[') || split.outside.contains(u'#'))
            << context();
        // The like and cast checks below hold only for PostgreSQL.
        if (!postgres)
            continue;

        ASSERT_FALSE(bareLike.match(split.outside).hasMatch()) << context();
        for (const Literal &literal : split.literals) {
            const bool numeric = number.match(literal.text).hasMatch();
            // The CAST wrapper is read from the text directly around the literal's quotes.
            const bool opened = out.left(literal.begin).endsWith(castOpen);
            const bool closed = QStringView(out).mid(literal.end).startsWith(castClose);
            // A cast must be complete on both sides; half a wrapper fails here.
            ASSERT_EQ(opened, closed) << context();
            if (opened) {
                const qsizetype from = literal.begin - castOpen.size();
                const qsizetype to = literal.end + castClose.size();
                ASSERT_TRUE(numeric) << context();
                // A cast literal must be numeric and have an operator just outside the whole
                // CAST(...) on one side, as in 积分-CAST('3' AS double precision).
                ASSERT_TRUE(isArithmetic(charBefore(out, from)) || isArithmetic(charAfter(out, to))) << context();
            } else if (numeric) {
                // Conversely, an uncast numeric literal must have no operator before it, and none
                // after it either unless a translated true follows.
                ASSERT_FALSE(isArithmetic(charBefore(out, literal.begin))) << context();
                // A -1 after it is a translated true: a literal beside true is
                // no statement anyone writes.
                const QStringView rest = QStringView(out).mid(literal.end).trimmed();
                ASSERT_FALSE(isArithmetic(charAfter(out, literal.end)) && !rest.startsWith(u"-1")) << context();
            }
        }
    }
}

// Runs the random test once per dialect, named Sqlite and Postgres.
INSTANTIATE_TEST_SUITE_P(Dialects, TranslateAccessSqlRandom, testing::Values(SqlDialect::Sqlite, SqlDialect::Postgres),
                         [](const testing::TestParamInfo<SqlDialect> &info) {
                             return std::string(info.param == SqlDialect::Postgres ? "Postgres" : "Sqlite");
                         });

} // namespace
