import { useClock } from "../../kit";

const TICKS = Array.from({ length: 12 }, (_, i) => i);

/** The angles of the three hands, in degrees clockwise from twelve. */
export function handAngles(time: Date) {
  const seconds = time.getSeconds();
  const minutes = time.getMinutes() + seconds / 60;
  return {
    hour: ((time.getHours() % 12) + minutes / 60) * 30,
    minute: minutes * 6,
    second: seconds * 6,
  };
}

/** A wall clock whose hands jump once a second. */
export function AnalogClock() {
  const now = useClock(1000);
  const angles = handAngles(now);
  const spoken = now.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  return (
    <div className="dash-clock" role="timer" aria-label={`Current time ${spoken}`}>
      <span className="dash-clock-ring outer" aria-hidden="true" />
      <span className="dash-clock-ring inner" aria-hidden="true" />
      <div className="dash-clock-face">
        <svg viewBox="0 0 100 100" aria-hidden="true">
          {TICKS.map((i) => {
            const quarter = i % 3 === 0;
            return (
              <line
                key={i}
                className="dash-clock-tick"
                x1={50}
                y1={9}
                x2={50}
                y2={quarter ? 16 : 14.5}
                stroke="#eef4fb"
                strokeWidth={1.8}
                strokeLinecap="round"
                opacity={quarter ? 0.95 : 0.8}
                transform={`rotate(${i * 30} 50 50)`}
              />
            );
          })}
          <Hand name="hour" from={50} to={29} colour="#f4f8fd" width={4.2} angle={angles.hour} />
          <Hand name="minute" from={50} to={15} colour="#f4f8fd" width={2.6} angle={angles.minute} />
          <Hand name="second" from={62} to={13} colour="#e0625f" width={1.2} angle={angles.second} />
          <circle cx={50} cy={50} r={4} fill="#4f8fe8" />
          <circle cx={50} cy={50} r={1.6} fill="#e0625f" />
        </svg>
      </div>
    </div>
  );
}

interface HandProps {
  name: "hour" | "minute" | "second";
  from: number;
  to: number;
  colour: string;
  width: number;
  angle: number;
}

/** One hand, drawn pointing at 12 from y = `from` to y = `to` and turned about the centre. */
function Hand({ name, from, to, colour, width, angle }: HandProps) {
  return (
    <line
      className={`dash-clock-${name}`}
      x1={50}
      y1={from}
      x2={50}
      y2={to}
      stroke={colour}
      strokeWidth={width}
      strokeLinecap="round"
      transform={`rotate(${angle} 50 50)`}
    />
  );
}
