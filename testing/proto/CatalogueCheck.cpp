#include "testing/proto/CatalogueCheck.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include <google/protobuf/descriptor.h>

namespace catalogue_check {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

struct Entry {
    bool isEnum = false;
    std::string name;
    std::vector<std::string> items;  // "<number> <name> <type>" or "<number> <NAME>"
};

std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<Entry> parse(std::string_view table) {
    // Join continuation lines first.
    std::vector<std::string> logical;
    std::istringstream in{std::string(table)};
    for (std::string line; std::getline(in, line);) {
        if (trim(line).empty()) continue;
        if ((line[0] == ' ' || line[0] == '\t') && !logical.empty()) {
            logical.back() += " " + trim(line);
        } else {
            logical.push_back(trim(line));
        }
    }
    std::vector<Entry> entries;
    for (const auto& l : logical) {
        Entry e;
        const auto colon = l.find(':');
        std::string head = l.substr(0, colon);
        if (head.rfind("enum ", 0) == 0) {
            e.isEnum = true;
            head = head.substr(5);
        }
        e.name = trim(head);
        std::istringstream items(l.substr(colon + 1));
        for (std::string item; std::getline(items, item, ';');) {
            if (!trim(item).empty()) e.items.push_back(trim(item));
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string baseTypeName(const FieldDescriptor* f) {
    switch (f->type()) {
        case FieldDescriptor::TYPE_MESSAGE:
            return f->message_type()->name();
        case FieldDescriptor::TYPE_ENUM:
            return f->enum_type()->name();
        default:
            return f->type_name();
    }
}

std::string typeName(const FieldDescriptor* f) {
    if (f->is_map()) {
        return "map<" + baseTypeName(f->message_type()->map_key()) + "," +
               baseTypeName(f->message_type()->map_value()) + ">";
    }
    return (f->is_repeated() ? "repeated " : "") + baseTypeName(f);
}

void compareMessage(const Descriptor* d, const Entry& e, std::vector<std::string>& out) {
    if (d->field_count() != static_cast<int>(e.items.size())) {
        out.push_back(e.name + ": " + std::to_string(d->field_count()) + " fields, table has " +
                      std::to_string(e.items.size()));
    }
    for (const auto& item : e.items) {
        std::istringstream is(item);
        int number = 0;
        std::string name;
        is >> number >> name;
        std::string type;
        std::getline(is, type);
        type = trim(type);
        const FieldDescriptor* f = d->FindFieldByNumber(number);
        if (f == nullptr) {
            out.push_back(e.name + ": no field " + std::to_string(number) + " (" + name + ")");
            continue;
        }
        if (f->name() != name)
            out.push_back(e.name + "." + std::to_string(number) + ": name " + f->name() + ", table " + name);
        if (typeName(f) != type) out.push_back(e.name + "." + name + ": type " + typeName(f) + ", table " + type);
    }
}

void compareEnum(const EnumDescriptor* d, const Entry& e, std::vector<std::string>& out) {
    if (d->value_count() != static_cast<int>(e.items.size())) {
        out.push_back(e.name + ": " + std::to_string(d->value_count()) + " values, table has " +
                      std::to_string(e.items.size()));
    }
    for (const auto& item : e.items) {
        std::istringstream is(item);
        int number = 0;
        std::string name;
        is >> number >> name;
        const auto* v = d->FindValueByNumber(number);
        if (v == nullptr) {
            out.push_back(e.name + ": no value " + std::to_string(number) + " (" + name + ")");
        } else if (v->name() != name) {
            out.push_back(e.name + " " + std::to_string(number) + ": name " + v->name() + ", table " + name);
        }
    }
}

}  // namespace

std::vector<std::string> compareWithPool(std::string_view table) {
    const DescriptorPool* pool = DescriptorPool::generated_pool();
    std::vector<std::string> out;
    std::set<std::string> tabled;
    std::set<const FileDescriptor*> files;
    for (const auto& e : parse(table)) {
        tabled.insert(e.name);
        if (e.isEnum) {
            const EnumDescriptor* d = pool->FindEnumTypeByName(e.name);
            if (d == nullptr) {
                out.push_back("missing enumeration " + e.name);
                continue;
            }
            files.insert(d->file());
            compareEnum(d, e, out);
        } else {
            const Descriptor* d = pool->FindMessageTypeByName(e.name);
            if (d == nullptr) {
                out.push_back("missing message " + e.name);
                continue;
            }
            files.insert(d->file());
            compareMessage(d, e, out);
        }
    }
    for (const FileDescriptor* file : files) {
        if (file->syntax() != FileDescriptor::SYNTAX_PROTO3) out.push_back(file->name() + " is not proto3");
        for (int i = 0; i < file->message_type_count(); ++i) {
            if (!tabled.count(file->message_type(i)->full_name())) {
                out.push_back(file->name() + " defines " + file->message_type(i)->full_name() + ", not in the table");
            }
        }
        for (int i = 0; i < file->enum_type_count(); ++i) {
            if (!tabled.count(file->enum_type(i)->full_name())) {
                out.push_back(file->name() + " defines " + file->enum_type(i)->full_name() + ", not in the table");
            }
        }
    }
    return out;
}

size_t countEntries(std::string_view table) { return parse(table).size(); }

std::string fromHex(std::string_view hex) {
    std::string bytes;
    int nibbles = 0;
    int value = 0;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        value = value * 16 + v;
        if (++nibbles == 2) {
            bytes.push_back(static_cast<char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return bytes;
}

std::string toHex(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", c);
        out += buf;
    }
    return out;
}

std::unique_ptr<google::protobuf::Message> newMessage(std::string_view fullName) {
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(fullName));
    if (d == nullptr) return nullptr;
    const google::protobuf::Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
    return prototype == nullptr ? nullptr : std::unique_ptr<google::protobuf::Message>(prototype->New());
}

}  // namespace catalogue_check
