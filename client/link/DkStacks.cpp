/*
 * Builds the two concrete stacks. Each constructor sets its physical layer's parameters and then
 * attaches the layer to the base stack, and each destructor detaches it. The builder hands every
 * stack its shared timer service.
 */
#include "client/link/DkStacks.h"

#include "client/link/DkStackBuilder.h"

SerialDkStack::SerialDkStack(const std::string& port, TimerService& timerService)
    : BaseDkStack(timerService), port_(port)
{
    // The zeros give no parity, one stop bit and no flow control, as the serial layer maps them.
    serialLayer_.setParameters(SerialParameters{port, 115200, 8, 0, 0, 0});
    attachPhysicalLayer(serialLayer_);
}

SerialDkStack::~SerialDkStack()
{
    // Detached here while the member layer still exists, because members are destroyed only after
    // this body runs.
    detachPhysicalLayer(serialLayer_);
}

std::string SerialDkStack::getConnectionInfos() const
{
    return "Serial port: " + port_;
}

TcpDkStack::TcpDkStack(const std::string& host, uint16_t port, TimerService& timerService)
    : BaseDkStack(timerService), endpoint_(host + ":" + std::to_string(port))
{
    tcpLayer_.setParameters(host, port);
    attachPhysicalLayer(tcpLayer_);
}

TcpDkStack::~TcpDkStack()
{
    detachPhysicalLayer(tcpLayer_);
}

std::string TcpDkStack::getConnectionInfos() const
{
    return "Tcp remote: " + endpoint_;
}

std::unique_ptr<DkStack> DkStackBuilder::buildSerialDkStack(const std::string& port) const
{
    return std::make_unique<SerialDkStack>(port, timerService_);
}

std::unique_ptr<DkStack> DkStackBuilder::buildTcpDkStack(const std::string& host, uint16_t port) const
{
    return std::make_unique<TcpDkStack>(host, port, timerService_);
}
