#include "api/http/LoopbackAcceptor.h"

#include "support/LogCapture.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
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
    // Opens on a free port and starts keeping what it is handed, on `threads` I/O threads.
    void startWith(LoopbackAcceptor::Options options, int threads = 2)
    {
        acceptor_.emplace(ioc_, spdlog::default_logger(), "Test: ", options);
        ASSERT_TRUE(acceptor_->open(kAnyLoopbackPort));
        endpoint_ = acceptor_->localEndpoint();
        acceptor_->start([this](tcp::socket socket, LoopbackAcceptor::Admission admission) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++acceptedTotal_;
            if (lane_ && lane_->get_executor().running_in_this_thread() && socket.get_executor() == lane_->get_executor())
                ++onLane_;
            accepted_.push_back({ std::move(socket), std::move(admission) });
            changed_.notify_all();
        });
        runThreads(threads);
    }

    void runThreads(int threads = 2)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { ioc_.run(); });
    }

    // The connections taken once every handler that was running has returned;
    // the I/O threads run again afterwards, nothing queued is lost.
    std::size_t acceptedOnceIdle()
    {
        ioc_.stop();
        for (auto & thread : threads_)
            thread.join();
        threads_.clear();
        const std::size_t accepted = acceptedCount();
        ioc_.restart();
        runThreads();
        return accepted;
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
        if (laneThread_.joinable())
        {
            laneWork_.reset();
            lane_->stop();
            laneThread_.join();
        }
        accepted_.clear(); // sockets of lane_ go before it does
        acceptor_.reset();
    }

    // Hand-off options whose connections go to lane_, run by a thread of its own when `run`.
    LoopbackAcceptor::Options handOffTo(bool run, std::size_t maxConnections)
    {
        lane_.emplace(1);
        laneWork_.emplace(lane_->get_executor());
        if (run)
            laneThread_ = std::thread([this] { lane_->run(); });
        LoopbackAcceptor::Options options;
        options.maxConnections = maxConnections;
        options.socketExecutor = [this] { return asio::any_io_executor(lane_->get_executor()); };
        return options;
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
    std::size_t onLane_        = 0; // of them, made and handed over on the lane's thread
    std::optional<asio::io_context> lane_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> laneWork_;
    std::thread laneThread_;
    tcp::endpoint endpoint_;
    asio::io_context clientIoc_;
    std::list<tcp::socket> clients_;
};

TEST_F(LoopbackAcceptorTest, ConnectionsBeyondTheBoundWaitInTheBacklogUntilAPlaceIsReleased)
{
    LoopbackAcceptor::Options bound;
    bound.maxConnections = 2;
    startWith(bound);
    connect(4);
    ASSERT_TRUE(waitForAccepted(2));
    // Nothing more is taken while both places are held: the handler of the
    // second connection has returned without arming another accept.
    EXPECT_EQ(acceptedOnceIdle(), 2u);
    EXPECT_EQ(acceptor_->admitted(), 2u);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepted_.front().admission.release();
        accepted_.front().admission.release(); // a second release frees nothing more
    }
    ASSERT_TRUE(waitForAccepted(3));
    EXPECT_EQ(acceptedOnceIdle(), 3u);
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

TEST_F(LoopbackAcceptorTest, HandedOffConnectionsAreMadeOnTheirOwnContextAndKeepTheBound)
{
    startWith(handOffTo(true, 2), 1);
    connect(4);
    ASSERT_TRUE(waitForAccepted(2));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(acceptedCount(), 2u);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(onLane_, 2u);
        accepted_.front().admission.release();
    }
    ASSERT_TRUE(waitForAccepted(3));

    // The socket the lane made is a working one: bytes reach the client.
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(onLane_, 3u);
    asio::write(accepted_.back().socket, asio::buffer("x", 1));
    const tcp::endpoint peer = accepted_.back().socket.remote_endpoint();
    const auto served =
        std::find_if(clients_.begin(), clients_.end(), [&](tcp::socket & client) { return client.local_endpoint() == peer; });
    char byte = 0;
    ASSERT_NE(served, clients_.end());
    asio::read(*served, asio::buffer(&byte, 1));
    EXPECT_EQ(byte, 'x');
}

// Handed over as a bare descriptor: on the lane's thread, non-blocking, of
// the listening socket's protocol, a working connection, its place held by
// the admission that comes with it.
TEST_F(LoopbackAcceptorTest, ADescriptorHandOffGivesTheLaneANonBlockingConnection)
{
    auto options = handOffTo(true, 1);
    acceptor_.emplace(ioc_, spdlog::default_logger(), "Test: ", options);
    ASSERT_TRUE(acceptor_->open(kAnyLoopbackPort));
    endpoint_ = acceptor_->localEndpoint();
    std::list<fileutil::UniqueFd> descriptors;
    std::list<LoopbackAcceptor::Admission> admissions;
    acceptor_->startDescriptors([&](fileutil::UniqueFd descriptor, tcp protocol, const asio::any_io_executor & executor,
                                    LoopbackAcceptor::Admission admission) {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_TRUE(lane_->get_executor().running_in_this_thread());
        EXPECT_TRUE(executor == asio::any_io_executor(lane_->get_executor()));
        EXPECT_EQ(protocol, tcp::v4());
        EXPECT_NE(::fcntl(descriptor.get(), F_GETFL) & O_NONBLOCK, 0);
        descriptors.push_back(std::move(descriptor));
        admissions.push_back(std::move(admission));
        ++acceptedTotal_;
        changed_.notify_all();
    });
    runThreads(1);
    connect(2);
    ASSERT_TRUE(waitForAccepted(1));
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(acceptedTotal_, 1u) << "the second waits for the place";
        ASSERT_EQ(::send(descriptors.front().get(), "x", 1, MSG_NOSIGNAL), 1);
        char byte = 0;
        asio::read(clients_.front(), asio::buffer(&byte, 1));
        EXPECT_EQ(byte, 'x');
        admissions.clear();
    }
    ASSERT_TRUE(waitForAccepted(2));
    stopThreads();
    laneWork_.reset();
    lane_->stop();
    laneThread_.join();
    acceptor_.reset();
}

// Connections queued at once are taken by the thread holding the loop, a
// few at a time, and served there while the loop goes on to the next one;
// the acceptor's own context only waits, and is kept running meanwhile
// (nothing of it is pending while the loop is away) until the acceptor closes.
TEST_F(LoopbackAcceptorTest, QueuedConnectionsAreServedWhereTakenAndTheLoopMovesOn)
{
    std::array<asio::io_context, 2> lanes{ asio::io_context(1), asio::io_context(1) };
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> laneWork;
    std::vector<std::thread> laneThreads;
    std::atomic<std::size_t> turn{ 0 };
    LoopbackAcceptor::Options options;
    options.socketExecutor = [&] { return asio::any_io_executor(lanes[turn++ % lanes.size()].get_executor()); };
    acceptor_.emplace(ioc_, spdlog::default_logger(), "Test: ", options);
    ASSERT_TRUE(acceptor_->open(kAnyLoopbackPort));
    endpoint_ = acceptor_->localEndpoint();
    connect(12); // all in the backlog before the loop starts

    std::array<std::size_t, 2> servedBy{ 0, 0 };
    std::size_t elsewhere = 0;
    std::list<fileutil::UniqueFd> descriptors;
    acceptor_->startDescriptors([&](fileutil::UniqueFd descriptor, tcp, const asio::any_io_executor & executor,
                                    LoopbackAcceptor::Admission) {
        std::lock_guard<std::mutex> lock(mutex_);
        bool here = false;
        for (std::size_t i = 0; i < lanes.size(); ++i)
            if (executor == asio::any_io_executor(lanes[i].get_executor()) && lanes[i].get_executor().running_in_this_thread())
            {
                ++servedBy[i];
                here = true;
            }
        elsewhere += here ? 0 : 1;
        descriptors.push_back(std::move(descriptor));
        ++acceptedTotal_;
        changed_.notify_all();
    });
    for (auto & lane : lanes)
    {
        laneWork.emplace_back(lane.get_executor());
        laneThreads.emplace_back([&lane] { lane.run(); });
    }
    work_.reset();
    std::thread home([this] { ioc_.run(); });

    ASSERT_TRUE(waitForAccepted(12));
    connect(1); // taken after the loop came home and waited
    ASSERT_TRUE(waitForAccepted(13));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(elsewhere, 0u);
        EXPECT_GT(servedBy[0], 0u);
        EXPECT_GT(servedBy[1], 0u);
    }
    EXPECT_FALSE(ioc_.stopped());
    acceptor_->close();
    home.join(); // returns once the acceptor no longer keeps it
    laneWork.clear();
    for (auto & thread : laneThreads)
        thread.join();
    acceptor_.reset();
}

} // namespace
