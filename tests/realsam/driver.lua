-- Types commands into the Sam and waits for each to finish. Loaded after a
-- table ACTIONS (and RESULT, the path of a report file) has been defined:
--   {"type", text, seconds}  types text and Enter; the command must end
--                             with ": BORDER n", n another colour than the
--                             border's, and is done when the border changes
--   {"draw", text, seconds}  the same for a command that draws on the screen
--   {"try", text, seconds}   the same, but a command the Sam refuses (the
--                             border stays as it was) is reported, not a
--                             failure of the run
--   {"line", text}           types text and Enter: a line of a program
--   {"swap", drive, image}   takes the disk out of drive 1 or 2 (written
--                             back) and puts image in
--   {"snap"}                 saves the screen
--   {"wait", seconds}
-- Every line of the report is "ok SECONDS TEXT", "refused TEXT" or
-- "failed ...", the last "end SECONDS" (the emulated time at the end); the
-- screen is saved for each refusal and failure; a failure ends the run.
local machine = manager.machine
local screen = machine.screens[":screen"]
local report = assert(io.open(RESULT, "w"))

local function say(line)
  report:write(line, "\n")
  report:flush()
end

local function now()
  return machine.time.seconds
end

local function wait(seconds)
  local t = now() + seconds
  while now() < t do coroutine.yield() end
end

local function border()
  local pixels = screen:pixels()
  return string.sub(pixels, 1, 4)
end

-- The rows of the screen where the Sam prints its reports: the foot of the
-- picture and the border below it (190..270 of MAME's 275 rows).
local function reports()
  local pixels, width, height = screen:pixels()
  local first, last = math.floor(height * 0.69), math.floor(height * 0.98)
  return string.sub(pixels, first * width * 4 + 1, last * width * 4)
end

-- Types a command, then waits for it to set the border ("ok"), or for a
-- report to replace the command at the foot of the screen ("refused"):
-- while a command runs the screen stays as it was.
local function typed(text, seconds, draws)
  local before = border()
  emu.keypost(text .. "\r")
  local start = now()
  while not machine.natkeyboard.empty do coroutine.yield() end
  wait(1)
  local running = reports()
  while border() == before do
    if not draws and reports() ~= running then
      wait(0.5)
      if border() == before then return "refused" end
    end
    if now() - start > seconds then return "failed" end
    wait(0.25)
  end
  say(string.format("ok %.1f %s", now() - start, text))
  return "ok"
end

local function swap(drive, image)
  local tag = ":drive" .. drive .. ":floppy:fdc:0:35dd"
  local device = machine.images[tag]
  device:unload()
  if device:load(image) == false or device.filename ~= image then return false end
  say("ok swap " .. drive .. " " .. image)
  return true
end

local function run()
  -- The first key only leaves the start-up screen; the DOS is ready some
  -- eight seconds after BOOT.
  wait(3)
  emu.keypost(" ")
  wait(2)
  if typed("BORDER 1", 5) ~= "ok" then
    say("failed: the Sam takes no keys")
    machine.video:snapshot()
    ACTIONS = {}
  else
    emu.keypost("BOOT\r")
    wait(10)
  end
  for _, action in ipairs(ACTIONS) do
    local ok
    local outcome
    if action[1] == "type" or action[1] == "draw" then
      outcome = typed(action[2], action[3], action[1] == "draw")
      ok = outcome == "ok"
    elseif action[1] == "try" then
      outcome = typed(action[2], action[3])
      ok = outcome ~= "failed"
      if outcome == "refused" then
        say("refused " .. action[2])
        machine.video:snapshot()
        -- The first key after an error report only clears it.
        emu.keypost("\r")
        wait(2)
      end
    elseif action[1] == "line" then
      emu.keypost(action[2] .. "\r")
      while not machine.natkeyboard.empty do coroutine.yield() end
      wait(0.5)
      ok = true
    elseif action[1] == "snap" then
      machine.video:snapshot()
      ok = true
    elseif action[1] == "swap" then
      ok = swap(action[2], action[3])
    else
      wait(action[2])
      ok = true
    end
    if not ok then
      say("failed (" .. (outcome or "error") .. ") " .. tostring(action[2]))
      machine.video:snapshot()
      break
    end
  end
  say(string.format("end %.0f", now()))
  report:close()
  machine:exit()
end

local worker = coroutine.create(run)
emu.register_periodic(function()
  if coroutine.status(worker) == "dead" then return end
  local ok, err = coroutine.resume(worker)
  if not ok then
    say("failed script: " .. tostring(err))
    report:close()
    machine:exit()
  end
end)
