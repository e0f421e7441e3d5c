// The server's client library, loaded the first time the program talks to
// a server. A shop on a file never loads it, nor the twenty libraries it
// needs in turn (Kerberos, LDAP, TLS ...): their loading was a good part of
// the program's start. Each function the engine calls forwards to the
// library's own, found once.
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

// Looks up a client library function by name, loading the library on the first lookup. The static
// initialiser runs exactly once even if several threads call at once. If loading fails, the reason
// is printed once and every later lookup aborts.
void *symbol(const char *name)
{
    static void *const library = [] {
        // RTLD_NOW resolves all of the library's symbols at load, so a missing dependency fails
        // here rather than at a later call. RTLD_GLOBAL lets libraries loaded afterwards use its
        // symbols.
        void *h = dlopen("libpq.so.5", RTLD_NOW | RTLD_GLOBAL);
        if (!h)
            std::fprintf(stderr, "memberdesk: the PostgreSQL client library cannot be loaded: %s\n", dlerror());
        return h;
    }();
    void *s = library ? dlsym(library, name) : nullptr;
    // The program aborts instead of returning null, because the forwarder would otherwise call
    // through a null pointer.
    if (!s) {
        std::fprintf(stderr, "memberdesk: %s is missing from the PostgreSQL client library\n", name);
        std::abort();
    }
    return s;
}

} // namespace

// Defines an extern "C" function with the library's own name and signature, so the program's calls
// link to it instead of to the library. params is the parenthesised parameter list and args the
// parenthesised argument list. The static pointer real is looked up on each function's first call,
// once per function, and reused for later calls.
#define FORWARD(ret, name, params, args)                                                                               \
    extern "C" ret name params                                                                                         \
    {                                                                                                                  \
        static const auto real = reinterpret_cast<ret(*) params>(symbol(#name));                                      \
        return real args;                                                                                              \
    }

// Each line expands to one forwarder. Its return type and parameters must match the declarations
// in libpq-fe.h exactly, because both declare the same extern "C" function.
FORWARD(PGconn *, PQconnectdb, (const char *conninfo), (conninfo))
FORWARD(ConnStatusType, PQstatus, (const PGconn *conn), (conn))
FORWARD(char *, PQerrorMessage, (const PGconn *conn), (conn))
FORWARD(PGTransactionStatusType, PQtransactionStatus, (const PGconn *conn), (conn))
FORWARD(void, PQfinish, (PGconn * conn), (conn))
FORWARD(void, PQreset, (PGconn * conn), (conn))
FORWARD(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void *arg), (conn, proc, arg))
FORWARD(PGresult *, PQexec, (PGconn * conn, const char *query), (conn, query))
FORWARD(PGresult *, PQexecParams,
        (PGconn * conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues,
         const int *paramLengths, const int *paramFormats, int resultFormat),
        (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
FORWARD(PGresult *, PQprepare, (PGconn * conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes),
        (conn, stmtName, query, nParams, paramTypes))
FORWARD(PGresult *, PQdescribePrepared, (PGconn * conn, const char *stmt), (conn, stmt))
FORWARD(int, PQsendQueryPrepared,
        (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths,
         const int *paramFormats, int resultFormat),
        (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
FORWARD(int, PQsetSingleRowMode, (PGconn * conn), (conn))
FORWARD(int, PQsendQueryParams,
        (PGconn * conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues,
         const int *paramLengths, const int *paramFormats, int resultFormat),
        (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
FORWARD(int, PQenterPipelineMode, (PGconn * conn), (conn))
FORWARD(int, PQexitPipelineMode, (PGconn * conn), (conn))
FORWARD(int, PQpipelineSync, (PGconn * conn), (conn))
FORWARD(int, PQconsumeInput, (PGconn * conn), (conn))
FORWARD(int, PQsocket, (const PGconn *conn), (conn))
FORWARD(PGresult *, PQgetResult, (PGconn * conn), (conn))
FORWARD(ExecStatusType, PQresultStatus, (const PGresult *res), (res))
FORWARD(char *, PQresultErrorMessage, (const PGresult *res), (res))
FORWARD(char *, PQresultErrorField, (const PGresult *res, int fieldcode), (res, fieldcode))
FORWARD(int, PQntuples, (const PGresult *res), (res))
FORWARD(int, PQnfields, (const PGresult *res), (res))
FORWARD(char *, PQfname, (const PGresult *res, int field_num), (res, field_num))
FORWARD(Oid, PQftype, (const PGresult *res, int field_num), (res, field_num))
FORWARD(char *, PQcmdTuples, (PGresult * res), (res))
FORWARD(char *, PQgetvalue, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
FORWARD(int, PQgetlength, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
FORWARD(int, PQgetisnull, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
FORWARD(void, PQclear, (PGresult * res), (res))
FORWARD(PGcancel *, PQgetCancel, (PGconn * conn), (conn))
FORWARD(void, PQfreeCancel, (PGcancel * cancel), (cancel))
FORWARD(int, PQcancel, (PGcancel * cancel, char *errbuf, int errbufsize), (cancel, errbuf, errbufsize))
