#include "api/http/LoopbackAcceptor.h"

#include "support/LogCapture.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

const tcp::endpoint kAnyLoopbackPort(asio::ip::make_address("127.0.0.1"), 0);

// An acceptor on two I/O threads that keeps every connection and admission it is handed.
class LoopbackAcceptorTest : public ::testing::Test
{
protected:
    // Opens on a free port and starts keeping what it is handed, on two I/O threads.
    void startWith(LoopbackAcceptor::Options options)
    {
        acceptor_.emplace(ioc_, spdlog::default_logger(), "Test: ", options);
        ASSERT_TRUE(acceptor_->open(kAnyLoopbackPort));
        endpoint_ = acceptor_->localEndpoint();
        acceptor_->start([this](tcp::socket socket, LoopbackAcceptor::Admission admission) {
            std::lock_guard<std::mutex> lock(mutex_);
            accepted_.push_back({ std::move(socket), std::move(admission) });
            ++acceptedTotal_;
            changed_.notify_all();
        });
        runThreads();
    }

    // The options with the accepts the loop arms counted: it asks for the next
    // socket's executor as it arms one.
    LoopbackAcceptor::Options countingArms(LoopbackAcceptor::Options options)
    {
        options.socketExecutor = [this]() -> asio::any_io_executor {
            ++armed_;
            return asio::make_strand(ioc_);
        };
        return options;
    }

    void runThreads()
    {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_.run(); });
    }

    // The accepts armed once every handler that was running has returned; the
    // I/O threads run again afterwards, nothing queued is lost.
    std::size_t armedOnceIdle()
    {
        ioc_.stop();
        for (auto & thread : threads_)
            thread.join();
        threads_.clear();
        const std::size_t armed = armed_;
        ioc_.restart();
        runThreads();
        return armed;
    }

    void stopThreads()
    {
        work_.reset();
        ioc_.stop();
        for (auto & thread : threads_)
            thread.join();
        threads_.clear();
    }

    // Connections that complete in the kernel's backlog, accepted or not.
    void connect(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            clients_.emplace_back(clientIoc_);
            clients_.back().connect(endpoint_);
        }
    }

    void TearDown() override
    {
        stopThreads();
        acceptor_.reset();
    }

    bool waitForAccepted(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return acceptedTotal_ >= count; });
    }
    std::size_t acceptedCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return acceptedTotal_;
    }

    struct Accepted
    {
        tcp::socket socket;
        LoopbackAcceptor::Admission admission;
    };

    testsupport::LogCapture log_;
    asio::io_context ioc_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{ ioc_.get_executor() };
    std::optional<LoopbackAcceptor> acceptor_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Accepted> accepted_;
    std::size_t acceptedTotal_ = 0;
    std::atomic<std::size_t> armed_{ 0 };
    tcp::endpoint endpoint_;
    asio::io_context clientIoc_;
    std::list<tcp::socket> clients_;
};

TEST_F(LoopbackAcceptorTest, ConnectionsBeyondTheBoundWaitInTheBacklogUntilAPlaceIsReleased)
{
    startWith(countingArms({ 100ms, 2 }));
    connect(4);
    ASSERT_TRUE(waitForAccepted(2));
    // Nothing more is taken while both places are held: the handler of the
    // second connection has returned without arming another accept.
    EXPECT_EQ(armedOnceIdle(), 2u);
    EXPECT_EQ(acceptedCount(), 2u);
    EXPECT_EQ(acceptor_->admitted(), 2u);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepted_.front().admission.release();
        accepted_.front().admission.release(); // a second release frees nothing more
    }
    ASSERT_TRUE(waitForAccepted(3));
    EXPECT_EQ(armedOnceIdle(), 3u);
    EXPECT_EQ(acceptedCount(), 3u);
    EXPECT_EQ(acceptor_->admitted(), 2u);

    {
        // Destroying an admission releases its place too.
        std::lock_guard<std::mutex> lock(mutex_);
        accepted_.pop_back();
    }
    ASSERT_TRUE(waitForAccepted(4));
}

TEST_F(LoopbackAcceptorTest, WithoutABoundEveryConnectionIsTakenAndAdmissionsOutliveTheAcceptor)
{
    startWith({});
    connect(20);
    ASSERT_TRUE(waitForAccepted(20));
    EXPECT_EQ(acceptor_->admitted(), 20u);

    stopThreads();
    acceptor_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    accepted_.clear(); // releases places of an acceptor that is gone
}

TEST_F(LoopbackAcceptorTest, AFailedBindIsLoggedWithThePrefixAndNothingIsAccepted)
{
    asio::io_context other;
    tcp::acceptor taken(other, kAnyLoopbackPort);
    const tcp::endpoint endpoint = taken.local_endpoint();

    LoopbackAcceptor acceptor(ioc_, spdlog::default_logger(), "Test: ");
    EXPECT_FALSE(acceptor.open(endpoint));
    EXPECT_FALSE(acceptor.isOpen());
    EXPECT_TRUE(log_.Has(spdlog::level::err, "Test: Error binding to 127.0.0.1:" + std::to_string(endpoint.port()) + ": "));
    bool called = false;
    acceptor.start([&](tcp::socket, LoopbackAcceptor::Admission) { called = true; });
    work_.reset();
    EXPECT_EQ(ioc_.run_for(100ms), 0u); // no work was queued
    EXPECT_FALSE(called);
}

TEST_F(LoopbackAcceptorTest, ClosingEndsTheLoop)
{
    acceptor_.emplace(ioc_, spdlog::default_logger(), "Test: ");
    ASSERT_TRUE(acceptor_->open(kAnyLoopbackPort));
    bool called = false;
    acceptor_->start([&](tcp::socket, LoopbackAcceptor::Admission) { called = true; });
    acceptor_->close();
    EXPECT_FALSE(acceptor_->isOpen());
    work_.reset();
    ioc_.run_for(1s); // the aborted accept completes and arms nothing
    EXPECT_TRUE(ioc_.stopped());
    EXPECT_FALSE(called);
}

} // namespace
