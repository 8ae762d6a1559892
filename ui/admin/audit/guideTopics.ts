// The help topics of the user guide, written into the program.

export interface GuideTopic {
  title: string;
  summary: string;
  steps: string[];
  link?: { label: string; to: string };
}

const TOPICS_BEFORE_CONNECTING: readonly GuideTopic[] = [
  {
    title: "Set up your gym",
    summary: "Gym details, opening hours and packages.",
    steps: [
      "Check the gym’s name, phone and address in the Gym profile settings.",
      "Set the opening and closing times of each day in Opening hours.",
      "Add day passes, monthly and annual plans with their prices under Packages.",
    ],
    link: { label: "Open gym profile", to: "/settings/profile" },
  },
  {
    title: "Register a member",
    summary: "Add someone new at the front desk.",
    steps: [
      "Open Members and choose New member (or press Ctrl/⌘ + N).",
      "Only the name and phone number are needed.",
      "Save, then sell a plan from the member’s profile.",
    ],
    link: { label: "Add a member", to: "/members?new=1" },
  },
  {
    title: "Sell or renew a plan",
    summary: "Plans start today, or the day after the current plan ends.",
    steps: [
      "Open the member and choose “Sell / renew plan”.",
      "Pick the package; change the amount to give a discount.",
      "Tick “Paid now” and choose cash, card or bank transfer, or leave it unpaid.",
    ],
  },
  {
    title: "Take a payment",
    summary: "Collect unpaid charges and other fees.",
    steps: [
      "Open Payments: Unpaid shows everything that is owed.",
      "Choose “Take payment”, pick the method and confirm; the receipt opens ready to print on A4 or an 80 mm roll.",
      "Receipts are designed in the Receipts settings; a paper receipt is checked with Verify receipt by scanning its QR code.",
      "A manager can void a mistake with a reason; it stays in the records.",
    ],
    link: { label: "See unpaid charges", to: "/payments?status=PENDING" },
  },
];

const TOPICS_AFTER_CONNECTING: readonly GuideTopic[] = [
  {
    title: "Enrol a member’s fingerprint",
    summary: "New fingerprints or users already on the machine.",
    steps: [
      "Open the member, then Profile, Fingerprint, Set up.",
      "Choose “Start enrolment”; the machine asks for the same finger three times.",
      "Someone already registered on the machine is linked by entering the machine user number and choosing Link; their earlier scans become attendance.",
    ],
  },
  {
    title: "Check-ins at the front desk",
    summary: "Live scans and access checks.",
    steps: [
      "Attendance, Live shows each scan in large type with whether the plan is active.",
      "Scans within the repeat window (2 minutes by default) count once.",
      "Members without a fingerprint can be checked in by hand if the settings allow it.",
    ],
    link: { label: "Open live attendance", to: "/attendance" },
  },
  {
    title: "Run payroll",
    summary: "Staff attendance, salaries and monthly payslips.",
    steps: [
      "Link each staff member to the machine under Staff, Fingerprint, so the first and last scan of each day are recorded.",
      "Set the pay under Payroll, Salaries: monthly salary, day rate or hourly rate, allowances, deductions and a bonus rule.",
      "When someone forgot to scan, correct the day (with a reason) under Payroll, Staff attendance.",
      "Make a new pay run, check the draft, set the month’s bonus rules, add extra bonuses, approve, mark as paid and print the payslips.",
      "Only the owner can use payroll.",
    ],
    link: { label: "Open payroll", to: "/payroll" },
  },
  {
    title: "Staff accounts and roles",
    summary: "Who can do what.",
    steps: [
      "Add a staff member with an e-mail address and password under Staff.",
      "Front desk works with members, check-ins and payments; a trainer can only view; a manager can do almost everything.",
      "Use “Lock / switch user” when you step away from the desk.",
    ],
    link: { label: "Manage staff", to: "/staff" },
  },
  {
    title: "Backups and moving to a new PC",
    summary: "Keep a copy off this computer.",
    steps: [
      "Choose Back up now in the Backups & recovery settings and save the copy to a USB drive.",
      "On a new PC, install the program and choose “Restore from a backup file” during setup.",
    ],
    link: { label: "Open backups", to: "/settings/backups" },
  },
  {
    title: "Keyboard shortcuts",
    summary: "Work faster at the desk.",
    steps: [
      "Ctrl/⌘ + / shows every shortcut.",
      "Ctrl/⌘ + 1 to 9 jumps between pages.",
      "Shortcuts are turned off in the Text size & shortcuts settings.",
    ],
    link: { label: "Shortcut settings", to: "/settings/text" },
  },
];

/** The topics, with the gym's gateway port where the machine's set-up needs it (null while unknown). */
export function guideTopics(gatewayPort: number | null): readonly GuideTopic[] {
  const port = gatewayPort === null ? "the server port shown on the Fingerprint page" : `port ${gatewayPort}`;
  return [
    ...TOPICS_BEFORE_CONNECTING,
    {
      title: "Connect the fingerprint machine",
      summary: "ZKTeco machines on your local network.",
      steps: [
        "Give this PC a fixed IP address on your router.",
        `On the machine open Comm, then Cloud Server, and enter this PC’s IP as the server address, ${port} and HTTPS off.`,
        "The machine shows up on the Fingerprint page within a minute, waiting for acceptance.",
        "Check that the address shown is the machine’s own and choose Accept: its scans count from then on, and only from that address. If the machine’s address changes, accept it again at the new one.",
      ],
      link: { label: "Open Fingerprint", to: "/devices" },
    },
    ...TOPICS_AFTER_CONNECTING,
  ];
}

export const FIRST_DAY_STEPS: readonly string[] = [
  "Add your packages",
  "Register members",
  "Connect the fingerprint machine",
  "Sell the first plan",
];

/** The topics whose title, summary or a step holds the search; all for an empty search. */
export function findTopics(search: string, gatewayPort: number | null = null): readonly GuideTopic[] {
  const topics = guideTopics(gatewayPort);
  const needle = search.trim().toLowerCase();
  if (!needle) return topics;
  return topics.filter((topic) =>
    [topic.title, topic.summary, ...topic.steps].some((text) => text.toLowerCase().includes(needle)),
  );
}
