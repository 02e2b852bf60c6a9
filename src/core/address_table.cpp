#include "core/address_table.h"

#include <cstring>

#include "app/sql.h"
#include "app/text.h"
#include "core/contact_slots.h"

namespace core {
namespace {

constexpr const char* kStore =
    "replace into address(name,e164,nodeid,memo,addresstype,devicetype)values(?, ?, ?, ?, ?, ?)";

bool store(const ContactRecord& c) {
    const std::string name = WideToAnsi(c.name), e164 = WideToAnsi(c.e164), nodeid = WideToAnsi(c.nodeid);
    const std::string memo = SqlDecimal(c.memo), address = SqlDecimal(c.addresstype),
                      device = SqlDecimal(c.devicetype);
    return SqlExec(cfg_db, kStore,
                   {std::string_view(name), std::string_view(e164), std::string_view(nodeid), std::string_view(memo),
                    std::string_view(address), std::string_view(device)});
}

// One row into a record: the six columns found by name, whatever their order.
ContactRecord read_row(const SqlRow& row) {
    ContactRecord c{};
    for (int col = 0; col < row.Count(); ++col) {
        const char* name = row.Name(col);
        if (std::strcmp(name, "name") == 0) CopyWide(c.name, AnsiToWide(row.Text(col)));
        else if (std::strcmp(name, "e164") == 0) CopyWide(c.e164, AnsiToWide(row.Text(col)));
        else if (std::strcmp(name, "nodeid") == 0) CopyWide(c.nodeid, AnsiToWide(row.Text(col)));
        else if (std::strcmp(name, "memo") == 0) c.memo = SqlNumber(row.Text(col));
        else if (std::strcmp(name, "devicetype") == 0) c.devicetype = SqlNumber(row.Text(col));
        else if (std::strcmp(name, "addresstype") == 0) c.addresstype = SqlNumber(row.Text(col));
    }
    return c;
}

// Local ids begin with a capital "L" (LIKE would take a small one too).
constexpr const char* kLocal = "substr(nodeid,1,1)='L'";

}  // namespace

bool address_store(const ContactRecord& contact) { return store(contact); }

bool address_delete(const std::wstring& nodeid) {
    const std::string id = WideToAnsi(nodeid);
    return SqlExec(cfg_db, "delete from address where nodeid=?", {std::string_view(id)});
}

bool address_replace_service_rows(const std::vector<ContactRecord>& book, std::vector<std::wstring>* dropped) {
    SqlTransaction transaction(cfg_db);
    if (!transaction.begun()) return false;
    const std::vector<std::wstring> twins = local_twins(address_local_rows(), book);
    if (!SqlExec(cfg_db, (std::string("delete from address where nodeid is null or not ") + kLocal).c_str()))
        return false;
    for (const ContactRecord& c : book)
        if (!store(c)) return false;
    for (const std::wstring& id : twins)
        if (!address_delete(id)) return false;
    if (!transaction.Commit()) return false;
    if (dropped != nullptr) *dropped = twins;
    return true;
}

bool address_take_upload(const ContactRecord& local, const std::wstring& service_id) {
    SqlTransaction transaction(cfg_db);
    if (!transaction.begun() || !address_delete(local.nodeid)) return false;
    if (!service_id.empty()) {
        ContactRecord taken = local;
        CopyWide(taken.nodeid, service_id);
        if (!store(taken)) return false;
    }
    return transaction.Commit();
}

std::vector<ContactRecord> address_local_rows() {
    std::vector<ContactRecord> rows;
    SqlQuery(cfg_db, (std::string("select * from address where ") + kLocal + " order by rowid").c_str(), {},
             [&](const SqlRow& row) { rows.push_back(read_row(row)); });
    return rows;
}

bool address_has_nodeid(const std::wstring& nodeid) {
    const std::string id = WideToAnsi(nodeid);
    bool found = false;
    SqlQuery(cfg_db, "select 1 from address where nodeid=? limit 1", {std::string_view(id)},
             [&](const SqlRow&) { found = true; });
    return found;
}

LoadedContacts address_load(size_t capacity) {
    LoadedContacts loaded;
    SqlQuery(cfg_db, "select * from address order by name", {}, [&](const SqlRow& row) {
        if (loaded.contacts.size() < capacity)
            loaded.contacts.push_back(read_row(row));
        else
            ++loaded.left_out;
    });
    return loaded;
}

}  // namespace core
