#pragma once

#include "connection/datalinkinterface.h"
#include "properties/result.h"

#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace core::connection {

inline constexpr const char* READ_ACTION = "Read";
inline constexpr const char* WRITE_ACTION = "Write";
inline constexpr const char* SETTINGS_ACTION = "Connection settings";

// The platform-neutral half of a Boost.Asio link: timed read and write as loops over single timed
// transfers of the derived link, dropping of pending input, the connection-lost flag, the link's
// errors and the stream source. Every transfer runs the link's event loop in the calling thread.
class AsioDataLinkWithBaudrateAndStreamSource : public core::IDataLinkWithBaudrateAndStreamSource {
public:
    // Reads that pass without a byte for this long end the dropping of pending input.
    static constexpr std::chrono::milliseconds DROP_PENDING_DATA_TIMEOUT{100};
    static constexpr std::size_t DROP_BUFFER_SIZE = 256;

    explicit AsioDataLinkWithBaudrateAndStreamSource(std::uint32_t dropReadTimeoutMilliseconds);
    ~AsioDataLinkWithBaudrateAndStreamSource() override;

    AsioDataLinkWithBaudrateAndStreamSource(const AsioDataLinkWithBaudrateAndStreamSource&) = delete;
    AsioDataLinkWithBaudrateAndStreamSource& operator=(const AsioDataLinkWithBaudrateAndStreamSource&) = delete;

    void closeConnection() override;
    core::VoidResult read(std::span<unsigned char> data, const std::chrono::nanoseconds& timeout) override;
    core::VoidResult write(std::span<const unsigned char> data, const std::chrono::nanoseconds& timeout) override;
    // Returns at once on a link that is not open.
    void dropPendingData() override;
    bool isConnectionLost() const override;
    core::ValueResult<std::shared_ptr<core::IStream>> getOrCreateStream() override;
    core::ValueResult<std::shared_ptr<core::IStream>> getStream() override;

    // Whether a transfer error means the device is gone.
    virtual bool isConnectionLostIndicator(const boost::system::error_code& error) const = 0;

protected:
    virtual void closeConnectionImpl() = 0;
    virtual core::ValueResult<std::shared_ptr<core::IStream>> createNewStream() = 0;
    // One timed transfer of the whole span; true when the deadline ended it. Reports the transfer's
    // error (none when the deadline cancelled it) and the bytes it moved.
    virtual bool readAsync(std::chrono::nanoseconds timeout, std::span<unsigned char> data,
                           boost::system::error_code& error, std::size_t& moved) = 0;
    virtual bool writeAsync(std::chrono::nanoseconds timeout, std::span<const unsigned char> data,
                            boost::system::error_code& error, std::size_t& moved) = 0;

    boost::asio::io_context& getIoContext() { return *m_ioContext; }
    // The clock of dropPendingData's time limit: the steady clock; a test link replaces it.
    virtual std::chrono::steady_clock::time_point now() const;
    // Stays set for the life of the link.
    void setConnectionLost();
    // Stops the stream handed out when it is still alive; a failure is only logged.
    void stopHandedOutStream();

    static core::VoidResult createNotOpenedError(const std::string& action);
    core::VoidResult createBoostAsioError(const std::string& action, const boost::system::error_code& error) const;
    static core::VoidResult createTimedOutError(const std::string& action, bool noByteMoved,
                                                const std::chrono::nanoseconds& timeout);
    static core::VoidResult createBoostAsioErrorCustom(const std::string& general,
                                                       const boost::system::error_code& error);

private:
    template <typename Byte, typename Attempt>
    core::VoidResult transfer(std::span<Byte> data, const std::chrono::nanoseconds& timeout, bool reading,
                              Attempt attempt);

    // Held by pointer so that users of the link do not parse Boost.Asio.
    std::unique_ptr<boost::asio::io_context> m_ioContext;
    std::uint32_t m_dropReadTimeout;
    std::atomic<bool> m_connectionLost{false};
    std::weak_ptr<core::IStream> m_stream;
};

} // namespace core::connection
