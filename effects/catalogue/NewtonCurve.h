#pragma once
// Newton's interpolating polynomial through keys added one at a time: each
// key extends the divided-difference table by one row and adds one
// coefficient. Values are any type with +, - and division and
// multiplication by a float (per component).

#include <vector>

namespace SaffraFilter {

template <typename T>
class NewtonCurve {
public:
    // Appends a key. A position equal to an earlier key's adds nothing to
    // the differences it would divide by zero.
    void addKey(float x, const T& value) {
        const size_t k = positions_.size() + 1;
        std::vector<T> row(k);
        row[0] = value;
        const size_t previous = table_.size() - (k - 1);
        for (size_t j = 1; j < k; ++j) {
            const float d = x - positions_[k - 1 - j];
            row[j] = d != 0.0f ? (row[j - 1] - table_[previous + j - 1]) / d : T{};
        }
        positions_.push_back(x);
        values_.push_back(value);
        table_.insert(table_.end(), row.begin(), row.end());
        coefficients_.push_back(row[k - 1]);
    }
    // The polynomial at s; the zero value without keys.
    T evaluate(float s) const {
        T result{};
        float product = 1.0f;
        for (size_t m = 0; m < coefficients_.size(); ++m) {
            result = result + coefficients_[m] * product;
            product *= s - positions_[m];
        }
        return result;
    }
    void clear() {
        positions_.clear();
        values_.clear();
        table_.clear();
        coefficients_.clear();
    }
    size_t keyCount() const { return positions_.size(); }

private:
    std::vector<float> positions_;
    std::vector<T> values_;
    std::vector<T> table_;
    std::vector<T> coefficients_;
};

}  // namespace SaffraFilter
