import { Badge } from "../kit";
import { DEFAULT_GATEWAY_PORT, gatewayTone } from "./machines";
import type { Overview } from "./types";

export function GatewayCard({ overview }: { overview: Overview }) {
  const { status } = overview;
  const port = status.port || DEFAULT_GATEWAY_PORT;
  return (
    <div className="card fp-card">
      <div className="fp-card-head">
        <h2 className="card-title">Gateway</h2>
        <Badge tone={gatewayTone(status.state)}>
          <span className="dot" aria-hidden="true" /> {status.state.toLowerCase()}
        </Badge>
      </div>
      <p className="muted">{status.message}</p>
      <small className="muted">Machine setting: Comm → Cloud Server (ADMS)</small>
      <div className="fp-address mono" aria-label="Server address">
        {overview.lanAddress ?? "This PC’s IP address"} : {port}
      </div>
      <small className="muted">
        Server address = this PC&apos;s IP, server port = {port}, HTTPS off. Give this PC a fixed IP on your router so the address does not
        change.
      </small>
      <p className="muted fp-counts">
        {overview.enrolledMembers} members with fingerprints · {overview.pendingCommands} commands waiting for the machine
      </p>
    </div>
  );
}
