/*
 * Carries the outcome of an operation as data instead of an exception. Result holds the messages,
 * and an empty general message is what marks success. VoidResult adds nothing to that, ValueResult
 * adds an optional value, and OptionalResult adds a further state for an outcome that was never
 * stored. createFromError carries an error from one of these types to another, and
 * RankedValidationResult pairs a VoidResult with a severity that decides whether a failed check
 * can still be accepted.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace core {

// Tag attached to an error so callers can tell error kinds apart by type and data.
class ResultSpecificInfo {
public:
    // Makes the class polymorphic, so the concrete kind of a tag can be found with dynamic_cast.
    virtual ~ResultSpecificInfo() = default;
};

class Result {
public:
    Result(std::string generalErrorMessage, std::string detailErrorMessage, const ResultSpecificInfo* specificInfo)
        : m_generalErrorMessage(std::move(generalErrorMessage)),
          m_detailErrorMessage(std::move(detailErrorMessage)),
          m_specificInfo(specificInfo) {
        // A success carries no detail: Result("", "x", nullptr) ends up with both messages empty
        // and so equals any other success with the same tag. The tag itself is kept.
        if (m_generalErrorMessage.empty()) {
            m_detailErrorMessage.clear();
        }
    }

    bool isOk() const { return m_generalErrorMessage.empty(); }
    const std::string& getGeneralErrorMessage() const { return m_generalErrorMessage; }
    const std::string& getDetailErrorMessage() const { return m_detailErrorMessage; }
    const ResultSpecificInfo* getSpecificInfo() const { return m_specificInfo; }
    std::string toString() const { return isOk() ? std::string("OK") : m_generalErrorMessage; }

    // Tags are compared by address, so two separate tag objects with the same content make two
    // results unequal.
    bool operator==(const Result& other) const {
        return m_generalErrorMessage == other.m_generalErrorMessage
            && m_detailErrorMessage == other.m_detailErrorMessage && m_specificInfo == other.m_specificInfo;
    }

private:
    std::string m_generalErrorMessage;
    std::string m_detailErrorMessage;
    // Not owned: copies share the pointer and nothing here deletes it, so the tag must outlive
    // each result that refers to it. Null when there is no tag.
    const ResultSpecificInfo* m_specificInfo;
};

std::ostream& operator<<(std::ostream& stream, const Result& result);

class VoidResult : public Result {
public:
    // A result that was never assigned counts as an error, so a forgotten assignment cannot pass
    // for success.
    VoidResult() : Result("Uninitialized", "Uninitialized VoidResult", nullptr) {}
    VoidResult(std::string general, std::string detail, const ResultSpecificInfo* specificInfo)
        : Result(std::move(general), std::move(detail), specificInfo) {}

    static VoidResult createOk() { return VoidResult(std::string(), std::string(), nullptr); }
    // The general message must not be empty, since an empty one makes the result OK.
    static VoidResult createError(std::string general, std::string detail = std::string(),
                                  const ResultSpecificInfo* specificInfo = nullptr) {
        return VoidResult(std::move(general), std::move(detail), specificInfo);
    }
    // Accepts any type with the three getters, for example a ValueResult whose error is passed on
    // by a function that returns no value. An OK source gives an OK result.
    template <typename U>
    static VoidResult createFromError(const U& other) {
        return VoidResult(other.getGeneralErrorMessage(), other.getDetailErrorMessage(), other.getSpecificInfo());
    }

    bool operator==(const VoidResult& other) const { return Result::operator==(other); }
};

template <typename T>
class ValueResult : public Result {
public:
    using ValueType = T;

    ValueResult() : Result("Uninitialized", "Uninitialized ValueResult", nullptr) {}
    // Implicit, like the next one, so a function returning a ValueResult can simply return the
    // value.
    ValueResult(const T& value) : Result(std::string(), std::string(), nullptr), m_value(value) {}
    ValueResult(T&& value) : Result(std::string(), std::string(), nullptr), m_value(std::move(value)) {}
    // Value and messages are set independently, so a result can hold an error and a value at once.
    ValueResult(std::optional<T> value, std::string general, std::string detail,
                const ResultSpecificInfo* specificInfo)
        : Result(std::move(general), std::move(detail), specificInfo), m_value(std::move(value)) {}

    static ValueResult createError(std::string general, std::string detail = std::string(),
                                   const ResultSpecificInfo* specificInfo = nullptr) {
        return ValueResult(std::nullopt, std::move(general), std::move(detail), specificInfo);
    }
    // Copies the messages and the tag but no value. From an OK source this gives a result that is
    // OK yet holds nothing, on which getValue throws.
    template <typename U>
    static ValueResult createFromError(const U& other) {
        return ValueResult(std::nullopt, other.getGeneralErrorMessage(), other.getDetailErrorMessage(),
                           other.getSpecificInfo());
    }

    // Throws std::bad_optional_access when no value is held.
    const T& getValue() const { return m_value.value(); }
    // Moves the value out, leaving a moved-from value behind; throws as getValue does.
    T takeValue() { return std::move(m_value.value()); }
    // Separate from isOk: an error may hold a value, and an OK result may lack one.
    bool hasValue() const { return m_value.has_value(); }

    bool operator==(const ValueResult& other) const {
        if (!Result::operator==(other)) {
            return false;
        }
        if (m_value.has_value() != other.m_value.has_value()) {
            return false;
        }
        // Both sides agree on having a value by now, so testing one is enough before both are
        // dereferenced.
        return !m_value.has_value() || *m_value == *other.m_value;
    }

private:
    std::optional<T> m_value;
};

// A stored outcome: empty means never loaded.
template <typename T>
class OptionalResult : public std::optional<ValueResult<T>> {
public:
    using Base = std::optional<ValueResult<T>>;
    using Base::Base;
    using Base::operator=;

    // Holds no ValueResult at all, unlike a default ValueResult, which is an "Uninitialized"
    // error.
    OptionalResult() = default;
    OptionalResult(const ValueResult<T>& result) : Base(result) {}

    static OptionalResult createError(std::string general, std::string detail = std::string(),
                                      const ResultSpecificInfo* specificInfo = nullptr) {
        return OptionalResult(ValueResult<T>::createError(std::move(general), std::move(detail), specificInfo));
    }

    // Exact match, so the derived type does not make the optional comparisons ambiguous.
    friend bool operator==(const OptionalResult& a, const OptionalResult& b) {
        // Without the casts this operator would call itself. Two empty outcomes are equal; an
        // empty one differs from any stored one, errors included.
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }
};

// A validation outcome with a severity. The default one is OK and has no rank.
class RankedValidationResult {
public:
    enum class ErrorRank : std::uint32_t { ERROR = 0, WARNING = 1, DATA_NOT_READY = 2 };

    RankedValidationResult() : m_result(VoidResult::createOk()) {}
    RankedValidationResult(const VoidResult& result, ErrorRank rank) : m_result(result), m_errorRank(rank) {}

    static RankedValidationResult createOk() { return RankedValidationResult(); }
    static RankedValidationResult createError(const VoidResult& result) {
        return RankedValidationResult(result, ErrorRank::ERROR);
    }
    static RankedValidationResult createError(std::string general, std::string detail) {
        return RankedValidationResult(VoidResult::createError(std::move(general), std::move(detail), nullptr),
                                      ErrorRank::ERROR);
    }
    // The rank is set even if the result passed in is OK.
    static RankedValidationResult createWarning(const VoidResult& result) {
        return RankedValidationResult(result, ErrorRank::WARNING);
    }
    static RankedValidationResult createWarning(std::string general, std::string detail) {
        return RankedValidationResult(VoidResult::createError(std::move(general), std::move(detail), nullptr),
                                      ErrorRank::WARNING);
    }
    static RankedValidationResult createDataForValidationNotReady(std::string detail) {
        return RankedValidationResult(VoidResult::createError("Data not ready!", std::move(detail), nullptr),
                                      ErrorRank::DATA_NOT_READY);
    }

    const VoidResult& getResult() const { return m_result; }
    const std::optional<ErrorRank>& getErrorRank() const { return m_errorRank; }
    // An absent rank compares unequal to WARNING, so it never makes a failure acceptable. A failed
    // result ranked WARNING gives true, the same result ranked ERROR or DATA_NOT_READY gives
    // false, and an OK result gives true whatever its rank.
    bool isAcceptable() const { return m_result.isOk() || m_errorRank == ErrorRank::WARNING; }

private:
    VoidResult m_result;
    std::optional<ErrorRank> m_errorRank;
};

} // namespace core
