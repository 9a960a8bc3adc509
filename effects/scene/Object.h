#pragma once
// The named base of every scene object. Ids come from one counter and are
// never reused, so an id names one object for the life of the process.

#include <string>

namespace SaffraFilter {

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int getID() const { return id_; }
    const char* getName() const { return name_.c_str(); }
    const std::string& name() const { return name_; }
    virtual void setName(const char* name);
    // Takes the other object's name.
    virtual void clone(Object* other);

    // Told of every scene object as it goes, so that whoever hands objects out
    // by pointer (the script bindings) can drop its handles of it. One
    // observer for the process; null for none.
    using DestroyObserver = void (*)(Object*);
    static void SetDestroyObserver(DestroyObserver observer);

protected:
    // The member-wise copy of the components that are also parameter values
    // (a dynamic bone read from a file and handed on): the copy keeps the id
    // and the name of its original. Kept apart from a plain copy constructor
    // so that no other scene object becomes copyable by accident.
    struct MemberwiseCopy {};
    Object(const Object& other, MemberwiseCopy) : id_(other.id_), name_(other.name_) {}

    // Stores the name without the notifications of the subclasses.
    void storeName(const char* name) { name_ = name ? name : ""; }

private:
    int id_;
    std::string name_;
};

}  // namespace SaffraFilter
