#pragma once

#include <any>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class Class;

// Common base of every object made through the class registry. Besides being
// the type the registry's factories hand out, it carries the object's
// associated values: keyed storage that lives exactly as long as the object.
class Object {
public:
    Object() = default;
    // Copies are new objects: they start without associated values and are
    // of the class the copying code says they are.
    Object(const Object&) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object();

    // The class given by Class::setClassOf or the class that made this
    // object (Class::create), otherwise the class registered for its dynamic
    // C++ type; nullptr when none exists.
    Class* objectClass() const;

    // Stores a value under the key; an empty value removes the key. The
    // previous value is destroyed after the object's lock is released, so a
    // value's destructor may touch this object again.
    void setAssociatedValue(const std::string& key, std::any value);
    // The value under the key, or an empty std::any.
    std::any associatedValue(const std::string& key) const;
    bool hasAssociatedValue(const std::string& key) const;
    void removeAllAssociatedValues();

private:
    friend class Class;
    std::atomic<Class*> class_{nullptr};
    mutable std::mutex assocMutex_;
    std::unique_ptr<std::map<std::string, std::any>> assoc_;
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace platform
